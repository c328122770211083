// The editor as the journal tests start it: the program's own start (splash,
// main window, journal, termination signals), driven by commands on standard
// input, one reply line each on standard output:
//   offer                     "none", or "box" and the question (line breaks as \n)
//   click Yes|No|Cancel|OK    answers the modal question that is up
//   box                       "none", or the modal question: its name, text
//                             and informative text, "|" between them
//   told NAME                 the text of the message NAME shown beside the
//                             window, or "none"
//   open PATH                 Open from the File menu, the dialog answering PATH
//   save                      Save (a dialog, if one comes, is cancelled)
//   type script|note|page T   types T as keys into that window ("\n" is Return)
//   saveas PATH               Save As, the dialog answering PATH
//   run CONTROL               runs a menu item or button (exit1, Command44, ...)
//   close                     closes the main window as its close box does
//   sync                      waits for the journal writer
//   state                     the windows' texts, title, shown title and file
//                             names as JSON
//   close note|page           closes Jotwell or Tagwell as its close box does
// It prints "ready" once the main window is shown. A file named on its command
// line is opened as the program opens it; what Open reports is kept for
// "state" instead of being shown.
#include "editor/authoring/TagwellWindow.h"
#include "editor/text/RichTextBox.h"
#include "editor/ui/SingleWindow.h"
#include "editor/windows/AppIdentity.h"
#include "editor/windows/CommandLine.h"
#include "editor/windows/JotwellWindow.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptFileCommands.h"
#include "editor/windows/SessionJournal.h"
#include "editor/windows/Startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void reply(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Driver : public QObject
{
public:
    Driver(MainWindow &form, SessionJournal &journal) : m_form(form), m_journal(journal)
    {
        commonDialog1(form).report = [this](const QString &message) { m_reported = message; };
        form.installEventFilter(this);
        auto *in = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(in, &QSocketNotifier::activated, this, &Driver::readInput);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == &m_form && e->type() == QEvent::Show && !m_ready) {
            m_ready = true;
            QTimer::singleShot(0, [] { reply(QStringLiteral("ready")); });
        }
        return false;
    }

private:
    void readInput()
    {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            QCoreApplication::exit(0);
            return;
        }
        m_input.append(buf, n);
        qsizetype nl;
        while ((nl = m_input.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_input.left(nl));
            m_input.remove(0, nl + 1);
            command(line);
        }
    }

    // Replies once the offer has been made (or found nothing to offer); the
    // question runs its own event loop, which keeps serving commands.
    void replyOffer()
    {
        if (m_journal.offerState() == SessionJournal::Offer::Done) {
            reply(QStringLiteral("none"));
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(20, this, &Driver::replyOffer);
            return;
        }
        QString text = box->windowTitle() + QLatin1Char('|') + box->text();
        reply(QStringLiteral("box ") + text.replace(QLatin1Char('\n'), QStringLiteral("\\n")));
    }

    // Replies with the modal question once one is up, or "none" after tries.
    void replyBox(int triesLeft)
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            QString text = box->objectName() + QLatin1Char('|') + box->text() + QLatin1Char('|') + box->informativeText();
            reply(text.replace(QLatin1Char('\n'), QStringLiteral("\\n")));
            return;
        }
        if (triesLeft <= 0) {
            reply(QStringLiteral("none"));
            return;
        }
        QTimer::singleShot(20, this, [this, triesLeft] { replyBox(triesLeft - 1); });
    }

    // Replies once the question is gone and what its answer started is done
    // (nothing runs an event loop between the two but another question).
    void replyWhenGone(QPointer<QMessageBox> box)
    {
        if (!box) {
            reply(QStringLiteral("ok"));
            return;
        }
        QTimer::singleShot(20, this, [this, box] { replyWhenGone(box); });
    }

    // Replies once the answer has been carried out.
    void replyWhenAnswered()
    {
        if (m_journal.offerState() == SessionJournal::Offer::Done)
            reply(QStringLiteral("ok"));
        else
            QTimer::singleShot(20, this, &Driver::replyWhenAnswered);
    }

    void type(QWidget *w, const QString &text)
    {
        const QStringList lines = text.split(QStringLiteral("\\n"));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(w, Qt::Key_Return);
            QTest::keyClicks(w, lines.at(i));
        }
    }

    void command(const QString &line)
    {
        const QString verb = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("offer")) {
            replyOffer();
        } else if (verb == QLatin1String("click")) {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            const QMessageBox::StandardButton which = rest == QLatin1String("Yes")      ? QMessageBox::Yes
                                                      : rest == QLatin1String("No")     ? QMessageBox::No
                                                      : rest == QLatin1String("Cancel") ? QMessageBox::Cancel
                                                                                        : QMessageBox::Ok;
            QAbstractButton *b = box ? box->button(which) : nullptr;
            if (!b) {
                reply(QStringLiteral("no box"));
                return;
            }
            const bool offer = box->objectName() == QLatin1String("restoreWork");
            QTimer::singleShot(0, b, &QAbstractButton::click);
            if (offer)
                replyWhenAnswered();
            else
                replyWhenGone(box);
        } else if (verb == QLatin1String("box")) {
            // Asked right after a command that may bring a question up: wait a little for it.
            replyBox(150);
        } else if (verb == QLatin1String("told")) {
            auto *box = m_form.findChild<QMessageBox *>(rest);
            QString text = box && box->isVisible() ? box->text() : QStringLiteral("none");
            reply(text.replace(QLatin1Char('\n'), QStringLiteral("\\n")));
        } else if (verb == QLatin1String("open")) {
            commonDialog1(m_form).ask = [rest](PersistentFileDialog::Mode, const PersistentFileDialog &) { return rest; };
            m_reported.clear();
            m_form.run(QStringLiteral("open1"));
            QString text = m_reported.isEmpty() ? QStringLiteral("ok") : QStringLiteral("refused ") + m_reported;
            reply(text.replace(QLatin1Char('\n'), QStringLiteral("\\n")));
        } else if (verb == QLatin1String("save")) {
            commonDialog1(m_form).ask = [](PersistentFileDialog::Mode, const PersistentFileDialog &) { return QString(); };
            reply(QStringLiteral("ok"));
            QTimer::singleShot(0, &m_form, [this] { m_form.run(QStringLiteral("save1")); });
        } else if (verb == QLatin1String("type")) {
            const QString where = rest.section(QLatin1Char(' '), 0, 0);
            const QString text = rest.section(QLatin1Char(' '), 1);
            QWidget *w = m_form.RichTextBox1;
            if (where == QLatin1String("note"))
                w = JotwellWindow::open(m_form)->Text1;
            else if (where == QLatin1String("page"))
                w = TagwellWindow::open(m_form)->RchVisible;
            type(w, text);
            reply(QStringLiteral("ok"));
        } else if (verb == QLatin1String("saveas")) {
            commonDialog1(m_form).ask = [rest](PersistentFileDialog::Mode, const PersistentFileDialog &) { return rest; };
            m_form.run(QStringLiteral("saveas1"));
            reply(QStringLiteral("ok"));
        } else if (verb == QLatin1String("run")) {
            reply(QStringLiteral("ok"));
            QTimer::singleShot(0, &m_form, [this, rest] { m_form.run(rest); });
        } else if (verb == QLatin1String("close")) {
            reply(QStringLiteral("ok"));
            QWidget *w = &m_form;
            if (rest == QLatin1String("note"))
                w = openSingleWindow<JotwellWindow>(m_form);
            else if (rest == QLatin1String("page"))
                w = openSingleWindow<TagwellWindow>(m_form);
            if (w)
                QTimer::singleShot(0, w, &QWidget::close);
        } else if (verb == QLatin1String("sync")) {
            m_journal.waitIdle();
            reply(QStringLiteral("ok"));
        } else if (verb == QLatin1String("state")) {
            QJsonObject o;
            o[QStringLiteral("title")] = m_form.windowTitle();
            o[QStringLiteral("shown")] = m_form.windowHandle() ? m_form.windowHandle()->title() : QString();
            o[QStringLiteral("file")] = m_form.CurrentFileName;
            o[QStringLiteral("script")] = m_form.RichTextBox1->text();
            o[QStringLiteral("reported")] = m_reported;
            if (JotwellWindow *j = openSingleWindow<JotwellWindow>(m_form); j && j->isVisible())
                o[QStringLiteral("note")] = j->Text1->toPlainText();
            if (TagwellWindow *t = openSingleWindow<TagwellWindow>(m_form); t && t->isVisible())
                o[QStringLiteral("page")] = t->RchVisible->text();
            reply(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        } else {
            reply(QStringLiteral("unknown"));
        }
    }

    MainWindow &m_form;
    SessionJournal &m_journal;
    QByteArray m_input;
    QString m_reported;
    bool m_ready = false;
};

} // namespace

int main(int argc, char **argv)
{
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    setEditorIdentity(app);
    std::unique_ptr<MainWindow> form(startEditor());
    auto *journal = new SessionJournal(*form);
    journal->endOnTerminationSignals();
    Driver driver(*form, *journal);
    const CommandLine cl = parseCommandLine(argc, argv);
    if (!cl.file.isEmpty())
        openFromCommandLine(*form, journal, cl.file);
    return app.exec();
}
