#include "editor/windows/SessionJournal.h"

#include "editor/authoring/TagwellWindow.h"
#include "editor/session/JournalWriter.h"
#include "editor/session/TerminationSignals.h"
#include "editor/text/LineBreaks.h"
#include "editor/text/RichTextBox.h"
#include "editor/text/ScriptFile.h"
#include "editor/ui/PersistentFileDialog.h"
#include "editor/ui/SingleWindow.h"
#include "editor/windows/JotwellWindow.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptFileCommands.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include <cstdio>
#include <utility>

namespace {

constexpr int kDelayMs = 2000;

int delayFromEnvironment()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("SCRIVEL3_JOURNAL_DELAY_MS", &ok);
    return ok && ms > 0 ? ms : kDelayMs;
}

bool isUntitledTitle(const QString &t)
{
    return t == titles::start || t == titles::afterNew || t == titles::afterClose;
}

// The journal keeps a window's text with CR LF line breaks and whether its
// file's were LF; a restored text takes that convention back.
QString withLineBreaks(const QString &crlfText, bool lf)
{
    if (!lf)
        return crlfText;
    QString text = crlfText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QString sizeOf(const QString &text)
{
    return QLocale().formattedDataSize(encodeScriptText(text).size(), 1, QLocale::DataSizeTraditionalFormat);
}

void warn(const QString &message)
{
    std::fprintf(stderr, "scrivel3: %s\n", qPrintable(message));
}

} // namespace

SessionJournal::SessionJournal(MainWindow &form, const QString &folder) : QObject(&form), m_form(form), m_folder(folder)
{
    QString error;
    if (!m_folder.open(&error)) {
        warn(QStringLiteral("unsaved work is not journaled: %1").arg(error));
        return;
    }
    m_writer = std::make_unique<JournalWriter>(m_folder.ownJournal());
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayFromEnvironment());
    connect(&m_timer, &QTimer::timeout, this, &SessionJournal::writeNow);

    RichTextBox *rtb = form.RichTextBox1;
    // A keystroke costs a counter and a timer restart, nothing more.
    connect(rtb->document(), &QTextDocument::contentsChanged, this, [this] { changed(m_script); });
    connect(&form, &QWidget::windowTitleChanged, this, [this] { changed(m_script); });
    connect(&form, &MainWindow::scriptOpened, this, [this, rtb] {
        m_script.baseline = rtb->text();
        changed(m_script);
    });
    connect(&form, &MainWindow::scriptSaved, this, [this](const QString &text) {
        m_script.baseline = text;
        writeNow();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &SessionJournal::finish);
    // Tool windows come and go; they are taken in when they are first shown.
    form.installEventFilter(this);
    attachOpenWindows();
}

SessionJournal::~SessionJournal() = default;

void SessionJournal::endOnTerminationSignals()
{
    auto *termination = new TerminationSignals(this);
    connect(termination, &TerminationSignals::received, this, [this] {
        finish();
        QCoreApplication::exit(0);
    });
}

bool SessionJournal::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_form) {
        if (event->type() == QEvent::ChildPolished) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (auto *j = qobject_cast<JotwellWindow *>(child))
                attachJotwell(j);
            else if (auto *t = qobject_cast<TagwellWindow *>(child))
                attachTagwell(t);
        } else if (event->type() == QEvent::Show && m_offer == Offer::NotYet) {
            QTimer::singleShot(0, this, &SessionJournal::offerLeftWork);
        }
    }
    return QObject::eventFilter(watched, event);
}

void SessionJournal::changed(Tracked &t)
{
    ++t.generation;
    if (m_writer && !m_finished)
        m_timer.start();
}

void SessionJournal::attachJotwell(JotwellWindow *w)
{
    if (!w || w == m_jotwell)
        return;
    m_jotwell = w;
    m_note = Tracked{};
    connect(w->Text1->document(), &QTextDocument::contentsChanged, this, [this, w] {
        if (w == m_jotwell)
            changed(m_note);
    });
    // Closing the pad discards its note, and so the journal's.
    connect(w, &QDialog::finished, this, [this] { changed(m_note); });
    changed(m_note);
}

void SessionJournal::attachTagwell(TagwellWindow *w)
{
    if (!w || w == m_tagwell)
        return;
    m_tagwell = w;
    m_page = Tracked{};
    connect(w->RchVisible->document(), &QTextDocument::contentsChanged, this, [this, w] {
        if (w == m_tagwell)
            changed(m_page);
    });
    connect(w, &TagwellWindow::pageOpened, this, [this, w](const QString &path) {
        if (w != m_tagwell)
            return;
        m_page.baseline = w->RchVisible->text();
        m_page.file = path;
        changed(m_page);
    });
    connect(w, &TagwellWindow::pageSaved, this, [this, w](const QString &path, const QString &text) {
        if (w != m_tagwell)
            return;
        m_page.baseline = text;
        m_page.file = path;
        writeNow();
    });
    connect(w, &QDialog::finished, this, [this] { changed(m_page); });
    changed(m_page);
}

void SessionJournal::attachOpenWindows()
{
    attachJotwell(openSingleWindow<JotwellWindow>(m_form));
    attachTagwell(openSingleWindow<TagwellWindow>(m_form));
}

const QString &SessionJournal::copyOf(Tracked &t, const QTextDocument &doc)
{
    if (t.copied != t.generation) {
        t.raw = doc.toRawText();
        t.copied = t.generation;
    }
    return t.raw;
}

JournalRequest SessionJournal::request()
{
    attachOpenWindows();
    JournalRequest r;

    RichTextBox *rtb = m_form.RichTextBox1;
    r.script.text = [raw = copyOf(m_script, *rtb->document())] { return RichTextBox::toCrLf(raw); };
    r.script.baseline = m_script.baseline;
    r.script.file = m_form.CurrentFileName;
    r.script.title = m_form.windowTitle();
    r.script.lfBreaks = documentLineBreak(*rtb->document()) == LineBreak::Lf;

    // A closed window is no longer the open one, even before it is deleted.
    if (m_jotwell && m_jotwell == openSingleWindow<JotwellWindow>(m_form)) {
        r.note.text = [raw = copyOf(m_note, *m_jotwell->Text1->document())] {
            QString s = raw;
            s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
            return s;
        };
    }
    if (m_tagwell && m_tagwell == openSingleWindow<TagwellWindow>(m_form)) {
        r.page.text = [raw = copyOf(m_page, *m_tagwell->RchVisible->document())] { return RichTextBox::toCrLf(raw); };
        r.page.baseline = m_page.baseline;
        r.page.file = m_page.file;
        r.page.lfBreaks = documentLineBreak(*m_tagwell->RchVisible->document()) == LineBreak::Lf;
    }
    r.removeAfter = std::exchange(m_removeAfter, {});
    return r;
}

void SessionJournal::writeNow()
{
    if (!m_writer || m_finished)
        return;
    m_timer.stop();
    m_writer->post(request());
}

void SessionJournal::finish()
{
    if (!m_writer || m_finished)
        return;
    m_timer.stop();
    m_writer->finish(request());
    m_finished = true;
    // Nothing left to restore: no trace of this session stays behind.
    if (!m_writer->journalOnDisk())
        m_folder.ownLock()->remove();
}

void SessionJournal::waitIdle()
{
    if (m_writer)
        m_writer->waitIdle();
}

QString SessionJournal::describe(const Journal &j) const
{
    QStringList lines;
    if (j.script.present) {
        const QString name = isUntitledTitle(j.script.title) || j.script.file.isEmpty()
                                 ? QStringLiteral("Untitled.pl")
                                 : QDir::toNativeSeparators(j.script.file);
        lines << QStringLiteral("Script: %1, %2").arg(name, sizeOf(j.script.text));
    }
    if (j.note.present)
        lines << QStringLiteral("Jotwell note: %1").arg(sizeOf(j.note.text));
    if (j.page.present) {
        lines << (j.page.file.isEmpty()
                      ? QStringLiteral("Tagwell page: %1").arg(sizeOf(j.page.text))
                      : QStringLiteral("Tagwell page: %1, %2").arg(QDir::toNativeSeparators(j.page.file), sizeOf(j.page.text)));
    }
    const QString when = QLocale().toString(j.saved.toLocalTime(), QLocale::ShortFormat);
    return QStringLiteral("Work that was not saved was kept when Scrivel last ended (%1):\n\n%2\n\nDo you want to restore it?")
        .arg(when, lines.join(QLatin1Char('\n')));
}

void SessionJournal::offerLeftWork()
{
    if (!m_writer || m_offer != Offer::NotYet)
        return;
    m_offer = Offer::Asking;
    QStringList aside;
    std::vector<LeftJournal> left = m_folder.claimLeftJournals(&aside);
    for (const QString &path : aside)
        warn(QStringLiteral("a journal of unsaved work could not be read and was kept as %1").arg(path));
    if (left.empty()) {
        m_offer = Offer::Done;
        return;
    }
    // The newest only; older ones stay for the next start.
    LeftJournal &newest = left.front();

    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), describe(newest.journal),
                    QMessageBox::Yes | QMessageBox::No, &m_form);
    box.setObjectName(QStringLiteral("restoreWork"));
    box.setDefaultButton(QMessageBox::Yes);
    box.exec();
    QAbstractButton *answer = box.clickedButton();
    // Ended while asking: the work stays where it is.
    if (m_finished || !answer) {
        m_offer = Offer::Done;
        return;
    }
    if (answer == box.button(QMessageBox::Yes)) {
        restore(newest.journal);
        // The old journal goes once this session's own holds the work.
        m_removeAfter << newest.path << newest.lock->path();
        m_takenOver = std::move(newest.lock);
        writeNow();
    } else if (answer == box.button(QMessageBox::No)) {
        newest.discard();
    }
    m_offer = Offer::Done;
}

void SessionJournal::restore(const Journal &j)
{
    if (j.script.present) {
        RichTextBox *rtb = m_form.RichTextBox1;
        rtb->setFileText(withLineBreaks(j.script.text, j.script.lfBreaks));
        m_form.CurrentFileName = j.script.file;
        if (!j.script.title.isEmpty())
            m_form.setWindowTitle(j.script.title);
        if (!j.script.file.isEmpty())
            commonDialog1(m_form).FileName = j.script.file;
        // Not what any file holds: journaled until saved.
        m_script.baseline.reset();
    }
    if (j.note.present) {
        JotwellWindow *w = JotwellWindow::open(m_form);
        attachJotwell(w);
        w->Text1->setPlainText(j.note.text);
    }
    if (j.page.present) {
        TagwellWindow *w = TagwellWindow::open(m_form);
        attachTagwell(w);
        w->RchVisible->setFileText(withLineBreaks(j.page.text, j.page.lfBreaks));
        m_page.file = j.page.file;
        if (!j.page.file.isEmpty()) {
            w->CommonDialog1->FileName = j.page.file;
            w->CommonDialog2->FileName = j.page.file;
        }
        m_page.baseline.reset();
    }
}
