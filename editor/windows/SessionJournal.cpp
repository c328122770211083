/*
 * Keeps unsaved work from the main script, the Jotwell note and the Tagwell page in an on-disk
 * journal, and offers it back at the next start. Each edit bumps a generation counter for its text
 * and restarts a single-shot timer. When the timer fires, the script's text is copied in short
 * slices on the event loop and sent with any changed note or page to a JournalWriter, whose result
 * comes back queued to reported. Opening or saving a file marks its text clean; ending either
 * writes at once or, when the journal is failing, asks to save each piece of work. On the first
 * Show, journals left by earlier runs are claimed and the newest is offered for restore.
 */
#include "editor/windows/SessionJournal.h"

#include "editor/authoring/TagwellWindow.h"
#include "editor/session/JournalWriter.h"
#include "editor/session/TerminationSignals.h"
#include "editor/text/FileBytes.h"
#include "editor/text/LineBreaks.h"
#include "editor/text/RichTextBox.h"
#include "editor/text/ScriptFile.h"
#include "editor/ui/PersistentFileDialog.h"
#include "editor/ui/SingleWindow.h"
#include "editor/windows/JotwellWindow.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptFileCommands.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

// Default quiet time after the last change before a copy starts; delayFromEnvironment may replace
// it.
constexpr int kDelayMs = 2000;
// How long one slice of the script's copy may hold the window's thread, and
// how many characters it copies between looks at the clock.
constexpr qint64 kSliceNs = 3'000'000;
constexpr qsizetype kSliceChars = 64 * 1024;

// Shown in the main window's title while writes fail; setNotKept sets it and reported clears it.
const QString kNotKeptMarker = QStringLiteral("(not kept)");

int delayFromEnvironment()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("SCRIVEL3_JOURNAL_DELAY_MS", &ok);
    // A value that is not a positive integer, such as "0" or "abc", falls back to 2000 ms.
    return ok && ms > 0 ? ms : kDelayMs;
}

bool isUntitledTitle(const QString &t)
{
    // describe uses this to name a script "Untitled.pl" even when the journal also records a file.
    return t == titles::start || t == titles::afterNew || t == titles::afterClose;
}

// A journal of an earlier version holds every line break as CR LF and whether
// the file's were LF; one of this version holds each line's own break.
QString fileTextOf(const JournalPart &p)
{
    // Example: an old journal whose breaks are "lf" holds "a\r\nb" and gives "a\nb"; with "crlf",
    // or in a current journal, the text is returned as it is.
    if (p.ownBreaks || p.breaks != QLatin1String("lf"))
        return p.text;
    QString text = p.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

std::optional<LineBreak> conventionOf(const JournalPart &p)
{
    const std::optional<LineBreak> k = lineBreakNamed(p.breaks);
    // Only a current journal that names CrLf, Lf or Cr gives a convention; an older or unknown one
    // gives nullopt.
    if (!p.ownBreaks || !k || (*k != LineBreak::CrLf && *k != LineBreak::Lf && *k != LineBreak::Cr))
        return std::nullopt;
    return k;
}

QString sizeOf(const QString &text)
{
    // Measured as the bytes Save would write, with one decimal and 1024-based units.
    return QLocale().formattedDataSize(encodeScriptText(text).size(), 1, QLocale::DataSizeTraditionalFormat);
}

// Whether the file a part came from holds something else now than when the
// work was kept.
bool changedOnDisk(const JournalPart &p)
{
    // Without a stamp or a file the part counts as unchanged, so no warning is shown and no save
    // guard is set.
    if (!p.disk.known() || p.file.isEmpty())
        return false;
    const DiskStamp now = stampOfFile(p.file);
    // Compared by size and digest, not by modification time.
    return now.size != p.disk.size || now.digest != p.disk.digest;
}

void warn(const QString &message)
{
    std::fprintf(stderr, "scrivel3: %s\n", qPrintable(message));
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

SessionJournal::SessionJournal(MainWindow &form, const QString &folder, const QString &fallback)
    : QObject(&form), m_form(form), m_folder(folder)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayFromEnvironment());
    connect(&m_timer, &QTimer::timeout, this, &SessionJournal::startCopy);

    QString error;
    // If the main folder fails, the fallback is tried unless it is empty or the same folder; if
    // both fail, no writer is made and the title shows the marker.
    if (!m_folder.open(&error)) {
        QString fallbackError;
        JournalFolder other(fallback);
        if (!fallback.isEmpty() && fallback != folder && other.open(&fallbackError)) {
            m_folder = std::move(other);
            warn(QStringLiteral("unsaved work is kept in %1: %2").arg(fallback, error));
            m_pendingNoticeName = QStringLiteral("journalFallback");
            // Kept until the window's first Show, where eventFilter shows it.
            m_pendingNotice = QStringLiteral("Unsaved work is kept in %1 because %2. It is kept there until you log out.")
                                  .arg(native(fallback), error);
        } else {
            warn(QStringLiteral("unsaved work is not kept: %1").arg(error));
            setNotKept(error);
        }
    } else if (!fallback.isEmpty() && fallback != folder) {
        // Work an earlier start kept in the fallback is offered too.
        m_fallback = fallback;
    }

    // The writer exists only when a folder opened; each method that posts checks m_writer first.
    if (m_folder.isOpen()) {
        QPointer<SessionJournal> self(this);
        m_writer = std::make_unique<JournalWriter>(
            m_folder.ownJournal(), [](const QString &text) { return encodeScriptText(text); },
            [self](bool ok, const QString &why) {
                // Whatever thread the writer reports from, reported runs later on this object's
                // thread; the QPointer drops the call if the journal was destroyed first.
                QMetaObject::invokeMethod(
                    self, [self, ok, why] {
                        if (self)
                            self->reported(ok, why);
                    },
                    Qt::QueuedConnection);
            });
    }

    RichTextBox *rtb = form.RichTextBox1;
    // A keystroke costs a counter and a timer restart, nothing more.
    connect(rtb->document(), &QTextDocument::contentsChanged, this, [this] {
        // A copy in progress is stale after any edit; the restarted timer begins a fresh one.
        abortCopy();
        changed(m_script);
    });
    // A title change also marks the script changed, so the next request copies it with the new
    // title.
    connect(&form, &QWidget::windowTitleChanged, this, [this] { changed(m_script); });
    connect(&form, &MainWindow::scriptOpened, this, [this](const QString &path, const QByteArray &bytes) {
        abortCopy();
        // The window now matches the file, so sent and clean catch up; only the opened bytes and
        // path go out, for the disk stamp.
        m_script.sent = m_script.clean = m_script.generation;
        // Clearing the guard lets mayReplace allow any path again.
        m_guardedFile.clear();
        JournalRequest r;
        r.script.openedBytes = bytes;
        r.script.stampPath = path;
        post(std::move(r));
    });
    connect(&form, &MainWindow::scriptSaved, this, [this](const QString &path, const QString &text) {
        abortCopy();
        m_script.sent = m_script.clean = m_script.generation;
        m_guardedFile.clear();
        JournalRequest r;
        r.script.fileText = text;
        r.script.stampPath = path;
        post(std::move(r));
        // Unlike edits, a save is written at once rather than after the delay.
        writeNow();
    });
    form.mayEnd = [this] { return askBeforeEnd(); };
    // aboutToQuit gives a last write even if mayEnd never ran.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &SessionJournal::finish);
    // Tool windows come and go; they are taken in when they are first shown.
    form.installEventFilter(this);
    // Windows that existed before the filter was installed are attached here.
    attachOpenWindows();
}

SessionJournal::~SessionJournal()
{
    // Both hooks capture this, so they are cleared to keep the window from calling into a
    // destroyed journal.
    if (m_form.mayEnd)
        m_form.mayEnd = nullptr;
    if (m_form.mayReplace)
        m_form.mayReplace = nullptr;
}

void SessionJournal::endOnTerminationSignals()
{
    auto *termination = new TerminationSignals(this);
    connect(termination, &TerminationSignals::received, this, [this] {
        // finish runs before exit so the journal holds the latest state when a termination signal
        // arrives.
        finish();
        QCoreApplication::exit(0);
    });
}

bool SessionJournal::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_form) {
        // Child windows are caught when polished, which happens before they are first shown.
        if (event->type() == QEvent::ChildPolished) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (auto *j = qobject_cast<JotwellWindow *>(child))
                attachJotwell(j);
            else if (auto *t = qobject_cast<TagwellWindow *>(child))
                attachTagwell(t);
        } else if (event->type() == QEvent::Show) {
            if (!m_pendingNotice.isEmpty())
                QTimer::singleShot(0, this, [this] { tell(m_pendingNoticeName, std::exchange(m_pendingNotice, {})); });
            if (m_offer == Offer::NotYet)
                QTimer::singleShot(0, this, &SessionJournal::offerLeftWork);
        }
        return QObject::eventFilter(watched, event);
    }
    // Closing Jotwell or Tagwell loses its text: asked while it is not kept.
    if (event->type() == QEvent::Close && !m_notKept.isEmpty() && !m_finished) {
        bool mayClose = true;
        if (watched == m_jotwell && noteHoldsWork())
            mayClose = askToSaveNote(m_jotwell);
        else if (watched == m_tagwell && pageHoldsWork())
            mayClose = askToSavePage(m_tagwell);
        if (!mayClose) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void SessionJournal::changed(Tracked &t)
{
    // Restarting the timer on each change means the copy begins kDelayMs after the last change,
    // not the first.
    ++t.generation;
    if (!m_finished)
        m_timer.start();
}

void SessionJournal::attachJotwell(JotwellWindow *w)
{
    // Attaching the same window again is skipped; a new window resets its tracking.
    if (!w || w == m_jotwell)
        return;
    m_jotwell = w;
    m_note = Tracked{};
    w->installEventFilter(this);
    connect(w->Text1->document(), &QTextDocument::contentsChanged, this, [this, w] {
        // Signals from a window that has since been replaced are ignored.
        if (w == m_jotwell)
            changed(m_note);
    });
    // Closing the pad discards its note, and so the journal's.
    connect(w, &QDialog::finished, this, [this] { changed(m_note); });
    // The generation now differs from sent, so the next request carries the note (or None once it
    // is closed).
    changed(m_note);
}

void SessionJournal::attachTagwell(TagwellWindow *w)
{
    if (!w || w == m_tagwell)
        return;
    m_tagwell = w;
    m_page = Tracked{};
    m_pageFile.clear();
    w->installEventFilter(this);
    connect(w->RchVisible->document(), &QTextDocument::contentsChanged, this, [this, w] {
        if (w == m_tagwell)
            changed(m_page);
    });
    // A page opened or saved is clean; its file text and path go out so the stamp matches the
    // file.
    const auto fileEvent = [this, w](const QString &path) {
        if (w != m_tagwell)
            return;
        m_page.sent = m_page.clean = m_page.generation;
        m_pageFile = path;
        JournalRequest r;
        r.page.fileText = w->RchVisible->fileText();
        r.page.stampPath = path;
        post(std::move(r));
    };
    connect(w, &TagwellWindow::pageOpened, this, fileEvent);
    connect(w, &TagwellWindow::pageSaved, this, [fileEvent](const QString &path, const QString &) { fileEvent(path); });
    connect(w, &QDialog::finished, this, [this] { changed(m_page); });
    changed(m_page);
}

void SessionJournal::attachOpenWindows()
{
    attachJotwell(openSingleWindow<JotwellWindow>(m_form));
    attachTagwell(openSingleWindow<TagwellWindow>(m_form));
}

// The script is included only when its text is given; the note and page only when their generation
// has moved since last sent.
JournalRequest SessionJournal::request(std::optional<QString> scriptText)
{
    attachOpenWindows();
    JournalRequest r;
    using Text = JournalRequest::Part::Text;

    RichTextBox *rtb = m_form.RichTextBox1;
    if (scriptText) {
        r.script.what = Text::Given;
        r.script.text = std::move(*scriptText);
        r.script.file = m_form.CurrentFileName;
        r.script.title = m_form.windowTitle();
        r.script.breaks = lineBreakName(documentLineBreak(*rtb->document()));
    }

    // A closed window is no longer the open one, even before it is deleted.
    if (m_note.sent != m_note.generation) {
        m_note.sent = m_note.generation;
        // Compared with the open window, so a pad that has been closed but not yet deleted sends
        // None.
        if (m_jotwell && m_jotwell == openSingleWindow<JotwellWindow>(m_form)) {
            r.note.what = Text::Given;
            r.note.text = m_jotwell->Text1->document()->toRawText();
            // toRawText ends paragraphs with U+2029; they become LF, so the note's breaks are
            // recorded as "lf".
            r.note.text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
            r.note.breaks = QStringLiteral("lf");
        } else {
            r.note.what = Text::None;
        }
    }
    if (m_page.sent != m_page.generation) {
        m_page.sent = m_page.generation;
        if (m_tagwell && m_tagwell == openSingleWindow<TagwellWindow>(m_form)) {
            RichTextBox *page = m_tagwell->RchVisible;
            r.page.what = Text::Given;
            r.page.text = page->fileText();
            r.page.breaks = lineBreakName(documentLineBreak(*page->document()));
            r.page.file = m_pageFile;
        } else {
            r.page.what = Text::None;
        }
    }
    // Paths to remove go out with one request only.
    r.removeAfter = std::exchange(m_removeAfter, {});
    return r;
}

void SessionJournal::post(JournalRequest request)
{
    // Requests are dropped when no writer exists or after finish.
    if (m_writer && !m_finished)
        m_writer->post(std::move(request));
}

// Copies synchronously in one step with no size limit; used when the work must be written now.
QString SessionJournal::copyWhole()
{
    abortCopy();
    FileTextCopy copy(*m_form.RichTextBox1->document());
    copy.step(std::numeric_limits<qsizetype>::max());
    m_script.sent = m_script.generation;
    return copy.take();
}

void SessionJournal::startCopy()
{
    if (!m_writer || m_finished)
        return;
    // If the script is unchanged since it was last sent, only the note and page are checked and
    // nothing is copied.
    if (m_script.sent == m_script.generation) {
        post(request(std::nullopt));
        return;
    }
    // Kept in m_copy so an edit between slices can drop it through abortCopy.
    m_copy = std::make_unique<FileTextCopy>(*m_form.RichTextBox1->document());
    copySlice();
}

void SessionJournal::copySlice()
{
    if (!m_copy)
        return;
    QElapsedTimer clock;
    clock.start();
    // Steps until the copy reports true or 3 ms pass. Example: if each 64K step took 1 ms, a
    // 1,000,000-character script needs 16 steps, three per slice, so six slices.
    while (!m_copy->step(kSliceChars) && clock.nsecsElapsed() < kSliceNs) {
    }
    if (!m_copy->done()) {
        // The rest after the events that are waiting.
        QTimer::singleShot(0, this, &SessionJournal::copySlice);
        return;
    }
    QString text = m_copy->take();
    m_copy.reset();
    // The script is marked sent only when a copy completes, so an aborted copy leaves it pending.
    m_script.sent = m_script.generation;
    post(request(std::move(text)));
}

void SessionJournal::abortCopy()
{
    m_copy.reset();
}

void SessionJournal::writeNow()
{
    if (!m_writer || m_finished)
        return;
    m_timer.stop();
    // Stops the timer and copies the whole script at once if it changed, otherwise sends only the
    // note and page.
    post(request(m_script.sent != m_script.generation ? std::optional<QString>(copyWhole()) : std::nullopt));
}

void SessionJournal::finish()
{
    if (!m_writer || m_finished)
        return;
    m_timer.stop();
    // The last request goes through the writer's finish; m_finished is set after it, which stops
    // the timer, posts and reports.
    m_writer->finish(request(m_script.sent != m_script.generation ? std::optional<QString>(copyWhole()) : std::nullopt));
    m_finished = true;
    // The user chose to end without the work the journal could not keep: an
    // older journal must not come back as if it were the latest.
    if (m_discardOnFinish)
        QFile::remove(m_folder.ownJournal());
    // Nothing left to restore: no trace of this session stays behind.
    if (m_discardOnFinish || !m_writer->journalOnDisk())
        m_folder.ownLock()->remove();
}

void SessionJournal::waitIdle()
{
    // A copy half done is completed at once, and copySlice posts it before the writer is awaited.
    if (m_copy) {
        m_copy->step(std::numeric_limits<qsizetype>::max());
        copySlice();
    }
    if (m_writer)
        m_writer->waitIdle();
}

void SessionJournal::reported(bool ok, const QString &error)
{
    // Reports that arrive after finish change nothing.
    if (m_finished)
        return;
    if (ok) {
        // A success clears the marker only if writes had failed and a writer exists.
        if (!m_notKept.isEmpty() && m_writer) {
            m_notKept.clear();
            m_form.setTitleMarker(QString());
        }
        return;
    }
    setNotKept(error);
}

void SessionJournal::setNotKept(const QString &reason)
{
    const bool first = m_notKept.isEmpty();
    m_notKept = reason;
    // The reason is always updated, but the marker is set only when writes start failing, and the
    // notice appears once per run.
    if (!first)
        return;
    m_form.setTitleMarker(kNotKeptMarker);
    if (m_toldNotKept)
        return;
    m_toldNotKept = true;
    const QString text = QStringLiteral("Unsaved work is not kept: %1.").arg(reason);
    if (m_form.isVisible())
        tell(QStringLiteral("journalNotKept"), text);
    else {
        // Held until the window's first Show if it is still hidden.
        m_pendingNoticeName = QStringLiteral("journalNotKept");
        m_pendingNotice = text;
    }
}

// A message that does not stop the user's work: shown beside the window.
void SessionJournal::tell(const QString &objectName, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok, &m_form);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Non-modal and deleted on close, so work can go on beside it.
    box->setModal(false);
    box->show();
}

bool SessionJournal::noteHoldsWork() const
{
    // The pad has no file, so any non-empty note counts as work.
    return m_jotwell && !m_jotwell->Text1->document()->isEmpty();
}

bool SessionJournal::pageHoldsWork() const
{
    // The page counts only when it has changed since it was last opened or saved and is not empty.
    return m_tagwell && m_page.generation != m_page.clean && !m_tagwell->RchVisible->document()->isEmpty();
}

namespace {

// "Save changes?" with Yes, No and Cancel; what names the work and why it is not kept.
QMessageBox::StandardButton askSaveChanges(QWidget *parent, const QString &what, const QString &why)
{
    // Yes is the default and Escape is Cancel; any other result counts as Cancel in the callers.
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), QStringLiteral("Save changes?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setObjectName(QStringLiteral("saveChanges"));
    box.setInformativeText(QStringLiteral("%1 has changes that are not kept: %2.").arg(what, why));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

bool SessionJournal::askToSaveScript()
{
    const QString name = m_form.isUntitled() ? QStringLiteral("Untitled.pl") : native(m_form.CurrentFileName);
    switch (askSaveChanges(&m_form, QStringLiteral("The script %1").arg(name), m_notKept)) {
    case QMessageBox::Yes:
        SaveScript(m_form);
        // Success shows when scriptSaved sets clean to generation; a cancelled or failed save
        // leaves them apart, so ending is refused.
        return m_script.clean == m_script.generation;
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

bool SessionJournal::askToSavePage(TagwellWindow *w)
{
    switch (askSaveChanges(w, QStringLiteral("The Tagwell page"), m_notKept)) {
    case QMessageBox::Yes:
        // Command2 is the page's save; success arrives through pageSaved, which sets clean.
        w->button(QStringLiteral("Command2"))->click();
        return m_page.clean == m_page.generation;
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

bool SessionJournal::askToSaveNote(JotwellWindow *w)
{
    switch (askSaveChanges(w, QStringLiteral("The Jotwell note"), m_notKept)) {
    case QMessageBox::Yes: {
        // The pad has no file of its own: the note goes to one the user names.
        auto *dlg = w->findChild<PersistentFileDialog *>(QStringLiteral("noteDialog"));
        if (!dlg) {
            dlg = new PersistentFileDialog(w);
            dlg->setObjectName(QStringLiteral("noteDialog"));
            dlg->DialogTitle = QStringLiteral("Save Note...");
            dlg->Filter = QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
        }
        const QString path = dlg->show(PersistentFileDialog::Mode::Save);
        // A cancelled file choice keeps the pad open.
        if (path.isEmpty())
            return false;
        QString error;
        if (writeFileBytes(path, encodeScriptText(w->Text1->toPlainText()), &error))
            return true;
        dlg->report(QStringLiteral("The note could not be saved to \"%1\".\n\n%2").arg(native(path), error));
        return false;
    }
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

bool SessionJournal::askBeforeEnd()
{
    if (m_finished)
        return true;
    // Kept as it stands now: nothing to ask.
    if (m_writer) {
        // Writes now and waits; sendPostedEvents runs the queued report before lastError is read,
        // so ending goes on without a question when the write succeeds.
        writeNow();
        waitIdle();
        QCoreApplication::sendPostedEvents(this);
        if (m_writer->lastError().isEmpty())
            return true;
        setNotKept(m_writer->lastError());
    }
    attachOpenWindows();
    // The script counts as work when it has changed since clean and is not empty.
    const bool scriptWork = m_script.generation != m_script.clean && !m_form.RichTextBox1->document()->isEmpty();
    if (scriptWork && !askToSaveScript())
        return false;
    // Asked in the order script, page, note; any Cancel stops the end.
    if (m_tagwell && m_tagwell == openSingleWindow<TagwellWindow>(m_form) && pageHoldsWork() && !askToSavePage(m_tagwell))
        return false;
    if (m_jotwell && m_jotwell == openSingleWindow<JotwellWindow>(m_form) && noteHoldsWork() && !askToSaveNote(m_jotwell))
        return false;
    // The work is saved or let go and the journal is failing, so finish removes the journal and
    // its lock.
    m_discardOnFinish = true;
    return true;
}

QString SessionJournal::describe(const Journal &j) const
{
    QStringList lines;
    if (j.script.present) {
        // An untitled title or an empty file name shows as "Untitled.pl".
        const QString name = isUntitledTitle(j.script.title) || j.script.file.isEmpty() ? QStringLiteral("Untitled.pl")
                                                                                         : native(j.script.file);
        QString line = QStringLiteral("Script: %1, %2").arg(name, sizeOf(j.script.text));
        if (changedOnDisk(j.script))
            line += QStringLiteral(" (changed on disk since)");
        lines << line;
    }
    if (j.note.present)
        lines << QStringLiteral("Jotwell note: %1").arg(sizeOf(j.note.text));
    if (j.page.present) {
        QString line = j.page.file.isEmpty()
                           ? QStringLiteral("Tagwell page: %1").arg(sizeOf(j.page.text))
                           : QStringLiteral("Tagwell page: %1, %2").arg(native(j.page.file), sizeOf(j.page.text));
        if (changedOnDisk(j.page))
            line += QStringLiteral(" (changed on disk since)");
        lines << line;
    }
    // The save time is shown in local time, short format.
    const QString when = QLocale().toString(j.saved.toLocalTime(), QLocale::ShortFormat);
    return QStringLiteral("Work that was not saved was kept when Scrivel last ended (%1):\n\n%2\n\nDo you want to restore it?")
        .arg(when, lines.join(QLatin1Char('\n')));
}

void SessionJournal::offerLeftWork()
{
    if (m_offer != Offer::NotYet)
        return;
    if (!m_writer) {
        offerDone();
        return;
    }
    // Asking blocks a second offer, for example from another Show while the dialog runs.
    m_offer = Offer::Asking;
    std::vector<KeptAsideJournal> aside;
    // Journals that could not be read are set aside in aside and reported below.
    std::vector<LeftJournal> left = m_folder.claimLeftJournals(&aside);
    if (!m_fallback.isEmpty()) {
        const JournalFolder earlier(m_fallback);
        if (earlier.existsPrivate()) {
            // Journals from the fallback folder are merged, then all are sorted newest first.
            std::vector<LeftJournal> more = earlier.claimLeftJournals(&aside);
            for (LeftJournal &l : more)
                left.push_back(std::move(l));
            std::sort(left.begin(), left.end(),
                      [](const LeftJournal &a, const LeftJournal &b) { return a.journal.saved > b.journal.saved; });
        }
    }
    QStringList unreadable;
    for (const KeptAsideJournal &k : aside) {
        const QString text = QStringLiteral("A journal from %1 could not be read; it was kept as %2.")
                                 .arg(QLocale().toString(k.written, QLocale::ShortFormat), native(k.path));
        warn(text);
        unreadable << text;
    }
    // Nothing to restore: only the unreadable journals are reported.
    if (left.empty()) {
        if (!unreadable.isEmpty()) {
            QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), unreadable.join(QLatin1Char('\n')),
                            QMessageBox::Ok, &m_form);
            box.setObjectName(QStringLiteral("restoreWork"));
            box.exec();
        }
        offerDone();
        return;
    }
    // The newest only; older ones stay for the next start.
    LeftJournal &newest = left.front();

    QString question = describe(newest.journal);
    if (!unreadable.isEmpty())
        question += QStringLiteral("\n\n") + unreadable.join(QLatin1Char('\n'));
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), question, QMessageBox::Yes | QMessageBox::No,
                    &m_form);
    box.setObjectName(QStringLiteral("restoreWork"));
    box.setDefaultButton(QMessageBox::Yes);
    box.exec();
    QAbstractButton *answer = box.clickedButton();
    // Ended while asking: the work stays where it is.
    if (m_finished || !answer) {
        offerDone();
        return;
    }
    if (answer == box.button(QMessageBox::Yes)) {
        restore(newest.journal);
        // The old journal goes once this session's own holds the work.
        m_removeAfter << newest.path << newest.lock->path();
        m_takenOver = std::move(newest.lock);
        writeNow();
    } else if (answer == box.button(QMessageBox::No)) {
        // No discards the offered journal.
        newest.discard();
    }
    offerDone();
}

void SessionJournal::offerDone()
{
    m_offer = Offer::Done;
    emit offerFinished();
}

void SessionJournal::restore(const Journal &j)
{
    JournalRequest r;
    using Text = JournalRequest::Part::Text;
    // Restored text matches no file: sent catches up so it is not copied again, and clean stays
    // one behind so it counts as work until saved.
    if (j.script.present) {
        m_restoredScript = true;
        RichTextBox *rtb = m_form.RichTextBox1;
        rtb->setFileText(fileTextOf(j.script), conventionOf(j.script));
        m_form.CurrentFileName = j.script.file;
        if (!j.script.title.isEmpty())
            m_form.setWindowTitle(j.script.title);
        if (!j.script.file.isEmpty())
            commonDialog1(m_form).FileName = j.script.file;
        // Not what any file holds: journaled until saved.
        m_script.sent = m_script.generation;
        // Example: generation 5 gives clean 4, so askBeforeEnd sees work until a Save sets clean
        // to 5.
        m_script.clean = m_script.generation - 1;
        r.script.what = Text::Given;
        r.script.text = fileTextOf(j.script);
        r.script.file = j.script.file;
        r.script.title = m_form.windowTitle();
        r.script.breaks = lineBreakName(documentLineBreak(*rtb->document()));
        // The old disk stamp goes into the new journal, so a later start can still see whether the
        // file changed.
        r.script.restoredStamp = j.script.disk;
        // The file was rewritten after the work was kept: the first Save asks.
        if (changedOnDisk(j.script)) {
            m_guardedFile = j.script.file;
            // Only the guarded path asks; Yes clears the guard so later saves do not ask, and
            // opening or saving the script clears it too.
            m_form.mayReplace = [this](const QString &path) {
                if (m_guardedFile.isEmpty() || path != m_guardedFile)
                    return true;
                QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                                QStringLiteral("The file \"%1\" was changed on disk since this work was kept.\n\nReplace it?")
                                    .arg(native(path)),
                                QMessageBox::Yes | QMessageBox::No, &m_form);
                box.setObjectName(QStringLiteral("replaceChanged"));
                box.setDefaultButton(QMessageBox::No);
                if (box.exec() != QMessageBox::Yes)
                    return false;
                m_guardedFile.clear();
                return true;
            };
        }
    }
    if (j.note.present) {
        JotwellWindow *w = JotwellWindow::open(m_form);
        // Attached before the text is set, so the change is tracked.
        attachJotwell(w);
        w->Text1->setPlainText(j.note.text);
    }
    if (j.page.present) {
        TagwellWindow *w = TagwellWindow::open(m_form);
        attachTagwell(w);
        w->RchVisible->setFileText(fileTextOf(j.page), conventionOf(j.page));
        m_pageFile = j.page.file;
        if (!j.page.file.isEmpty()) {
            w->CommonDialog1->FileName = j.page.file;
            w->CommonDialog2->FileName = j.page.file;
        }
        // As with the script: sent catches up and clean stays one behind.
        m_page.clean = m_page.generation - 1;
        m_page.sent = m_page.generation;
        r.page.what = Text::Given;
        r.page.text = fileTextOf(j.page);
        r.page.file = j.page.file;
        r.page.breaks = lineBreakName(documentLineBreak(*w->RchVisible->document()));
        r.page.restoredStamp = j.page.disk;
    }
    // One request carries every restored part.
    post(std::move(r));
}
