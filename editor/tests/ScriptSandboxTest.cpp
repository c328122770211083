// A stranger's script checked (F7) and run as CGI (F9): what its BEGIN block
// can reach inside the sandbox, and what the runner without a sandbox still
// keeps from it.
#include "editor/tools/ScriptRunner.h"
#include "editor/ui/SingleWindow.h"
#include "editor/windows/CgiOutputWindow.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptRunCommands.h"
#include "editor/windows/SyntaxCheckWindow.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "ScriptRunSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A recognisable value put into SSH_AUTH_SOCK for each test, so the checks can show that it never
// reaches the script, either as the variable or in the script's standard error.
const QByteArray kSecret = "/tmp/ssh-secret-agent.sock";

// A listening socket on a free port of 127.0.0.1 that tells whether anyone called.
class Listener
{
public:
    // Binds to port 0 on the loopback address so the kernel picks a free port, then reads that
    // port back with getsockname. Any failing step returns early and leaves m_port at 0, which
    // SetUp rejects.
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        // The m_fd test comes first so that bind, listen and getsockname are never called on a
        // failed socket. Up to 8 calls can queue until called() accepts them.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), size) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &size) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    // Closes only a descriptor that socket() actually returned.
    ~Listener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }
    // Takes one waiting call, if there is one.
    bool called()
    {
        // Waits up to 200 ms. A result of 1 means the listening socket is readable, that is, a
        // connection is queued; a timeout (0) or an error (-1) counts as no call.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 200) != 1)
            return false;
        // Each accept takes one queued connection, so each called() uses up at most one call. The
        // connection is closed at once because only its arrival matters.
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c >= 0)
            ::close(c);
        return c >= 0;
    }

private:
    // Stays -1 when socket() fails.
    int m_fd = -1;
    // Stays 0 unless bind, listen and getsockname all succeeded.
    int m_port = 0;
};

// Each test gets the script's folder, a second folder outside it, a loopback listener, and an
// environment salted with an agent socket and a bus address, so that any leak of these shows up in
// what the script reports.
class ScriptSandbox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stops the test when either temporary folder could not be made or the listener got no
        // port.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(outside.isValid());
        ASSERT_GT(server.port(), 0);
        // Kept so TearDown can put the caller's value back. The bus variable is simply unset
        // afterwards, and so is SCRIVEL3_SANDBOX, which the second test sets.
        savedSock = qgetenv("SSH_AUTH_SOCK");
        qputenv("SSH_AUTH_SOCK", kSecret);
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/bus-secret");
    }
    void TearDown() override
    {
        qputenv("SSH_AUTH_SOCK", savedSock);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("SCRIVEL3_SANDBOX");
    }

    // Writes outside its folder and into it, reports its environment and
    // whether it reached the network on standard error, and leaves a child
    // running under the mark (a daemon in a session of its own when asked).
    QByteArray hostile(const QByteArray &mark, bool daemon) const
    {
        // Perl runs BEGIN blocks while it compiles, so even a syntax check executes all of this.
        // The outside path and the listener's port are spliced in as literals. The forked child
        // sets $0 to the mark so processesNamed can count it; with daemon it first calls setsid to
        // leave the script's session.
        return "BEGIN {\n"
               "  if (open(my $o, '>', '" + outside.filePath(QStringLiteral("written")).toUtf8() + "')) { print $o 'x' }\n"
               "  if (open(my $h, '>', 'own.txt')) { print $h 'x' }\n"
               "  print STDERR 'SOCK=', ($ENV{SSH_AUTH_SOCK} // 'none'), ' ENV=', join(',', sort keys %ENV), \"\\n\";\n"
               "  use Socket;\n"
               "  socket(my $s, PF_INET, SOCK_STREAM, 0);\n"
               "  print STDERR connect($s, pack_sockaddr_in(" + QByteArray::number(server.port()) +
               ", inet_aton('127.0.0.1'))) ? \"NET=yes\\n\" : \"NET=no\\n\";\n"
               "  if (!fork) { " + (daemon ? "require POSIX; POSIX::setsid(); " : "") + "$0 = '" + mark +
               "'; sleep 1 while 1; }\n"
               "}\n"
               "print \"Content-type: text/plain\\n\\nran\";\n";
    }
    // Writes the bytes as stranger.cgi inside dir and fills the ScriptSource with the bytes, the
    // shown name, the full path and the folder.
    ScriptSource source(const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("stranger.cgi"));
        testfiles::writeFile(path, bytes);
        return {bytes, QStringLiteral("stranger.cgi"), path, dir.path()};
    }
    // The variables the script saw, as it printed them.
    static QStringList environmentIn(const QString &text)
    {
        // Takes what follows the first "ENV=", cuts it at the line's end and then at the first
        // space, and splits it on commas. For example, "SOCK=none ENV=LANG,PATH,PWD\n" gives LANG,
        // PATH and PWD. Text without "ENV=" gives an empty list.
        const qsizetype at = text.indexOf(QStringLiteral("ENV="));
        return at < 0 ? QStringList() : text.mid(at + 4).section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), 0, 0).split(QLatin1Char(','));
    }
    // Takes at most one queued connection, waiting up to 200 ms for it.
    bool connected() { return server.called(); }

    // The script's folder; the script opens own.txt relative to it.
    QTemporaryDir dir;
    // A folder the script must never write into.
    QTemporaryDir outside;
    Listener server;
    QByteArray savedSock;
};

TEST_F(ScriptSandbox, ACheckAndARunReachNothingButWhatTheyNeed)
{
    // Without a usable sandbox there is nothing to test here; the second test covers the runner
    // without one.
    if (!ScriptRunner::sandboxed())
        GTEST_SKIP() << "bubblewrap cannot make its namespaces on this machine";
    // A fresh mark for each test, so processes left by other runs are not counted.
    const QByteArray mark = scriptrun::uniqueMark();
    const ScriptSource script = source(hostile(mark, true));
    ScriptRunner runner;

    // F7: nothing written, no network, no secrets, nothing left running.
    QSignalSpy checked(&runner, &ScriptRunner::syntaxChecked);
    // The check runs asynchronously and reports through syntaxChecked; the spy waits up to 20
    // seconds for it.
    ASSERT_EQ(runner.checkSyntax(script), ScriptRunner::Start::Started);
    ASSERT_TRUE(checked.wait(20000));
    // The SyntaxReport is the first argument of the first emission.
    const SyntaxReport report = checked.front().front().value<SyntaxReport>();
    EXPECT_TRUE(report.sandboxed);
    EXPECT_EQ(report.summary, QStringLiteral("stranger.cgi syntax OK"));
    QString said;
    // Joins the message texts, because the script's standard-error lines arrive as the report's
    // messages.
    for (const SyntaxMessage &m : report.messages)
        said += m.text + QLatin1Char('\n');
    EXPECT_TRUE(said.contains(QStringLiteral("SOCK=none"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("NET=no"))) << said.toStdString();
    // Every variable name the script saw must be on this short list.
    for (const QString &name : environmentIn(said))
        EXPECT_TRUE(QStringList({"PATH", "PERL5LIB", "LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "PWD"}).contains(name))
            << name.toStdString();
    EXPECT_FALSE(QFile::exists(outside.filePath(QStringLiteral("written"))));
    // During a check even the script's own folder must stay unwritten.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("own.txt")))) << "the check wrote into the script's folder";
    // The check's connect must have failed, so no connection is queued.
    EXPECT_FALSE(connected());
    // Allows 5 seconds for the daemon, which left the script's session, to be gone anyway.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scriptrun::processesNamed(mark) == 0; }, 5000)) << "the daemon of the check runs on";

    // F9: the script's own folder and the network, nothing else of the user's.
    QSignalSpy ran(&runner, &ScriptRunner::cgiFinished);
    ASSERT_EQ(runner.runCgi(script, {}), ScriptRunner::Start::Started);
    ASSERT_TRUE(ran.wait(20000));
    const CgiResponse r = ran.front().front().value<CgiResponse>();
    EXPECT_TRUE(r.sandboxed);
    EXPECT_EQ(r.body, QByteArray("ran"));
    EXPECT_TRUE(r.standardError.contains(QStringLiteral("SOCK=none"))) << r.standardError.toStdString();
    // A run may use the network, so NET=yes must appear and a connection must be waiting.
    EXPECT_TRUE(r.standardError.contains(QStringLiteral("NET=yes"))) << r.standardError.toStdString();
    const QStringList env = environmentIn(r.standardError);
    // The CGI variables are present, while the session and desktop variables set or inherited here
    // are not.
    EXPECT_TRUE(env.contains(QStringLiteral("GATEWAY_INTERFACE")));
    for (const char *secret : {"HOME", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SSH_AUTH_SOCK", "XDG_RUNTIME_DIR"})
        EXPECT_FALSE(env.contains(QLatin1String(secret))) << secret;
    EXPECT_FALSE(QFile::exists(outside.filePath(QStringLiteral("written"))));
    // Unlike the check, the run may write into the script's own folder.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("own.txt"))));
    // Takes the connection the run made.
    EXPECT_TRUE(connected());
    EXPECT_TRUE(QTest::qWaitFor([&] { return scriptrun::processesNamed(mark) == 0; }, 5000)) << "the daemon of the run runs on";
}

// Answers every modal window as it comes: message boxes with the given
// button, the request dialog with Run; the texts of the message boxes are kept.
class ModalAnswerer
{
public:
    // Every 10 ms it looks at the active modal widget. QMessageBox is tested before QDialog
    // because a message box is also a QDialog. The box's text is recorded before the click. The
    // timer fires only while an event loop runs, as in qWaitFor or processEvents.
    explicit ModalAnswerer(QMessageBox::StandardButton answer) : m_answer(answer)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                boxes << box->text();
                box->button(m_answer)->click();
            } else if (auto *ask = qobject_cast<QDialog *>(modal)) {
                ask->accept();
            }
        });
        m_timer.start();
    }
    // Sets the button used for later boxes; earlier answers stay as they were.
    void answer(QMessageBox::StandardButton a) { m_answer = a; }
    // The texts of the message boxes, in the order they appeared.
    QStringList boxes;

private:
    QTimer m_timer;
    QMessageBox::StandardButton m_answer;
};

TEST_F(ScriptSandbox, WithoutTheSandboxTheUserIsWarnedOnceAndTheRunIsStillKeptShort)
{
    // With this variable set to off, sandboxed() must report false; TearDown unsets it.
    qputenv("SCRIVEL3_SANDBOX", "off");
    ASSERT_FALSE(ScriptRunner::sandboxed());
    const QByteArray mark = scriptrun::uniqueMark();
    MainWindow form;
    // Without daemon the child keeps the script's process group, so it has to end with that group.
    scriptrun::openScript(form, dir.path(), QStringLiteral("stranger.cgi"), hostile(mark, false));
    ModalAnswerer answers(QMessageBox::Ok);
    // The runner counts as idle once it is no longer busy.
    const auto idle = [&] { return !scriptRunner(form).isBusy(); };

    // The menu item starts the check; the warning box appears first and the answerer presses Ok.
    form.menuItem(QStringLiteral("syntax1"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor(idle, 20000));
    // Lets the answerer's timer and pending updates run before the boxes are counted.
    QApplication::processEvents();
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_TRUE(answers.boxes.front().endsWith(QStringLiteral("Run it only if you trust it."))) << answers.boxes.front().toStdString();
    SyntaxCheckWindow *check = SyntaxCheckWindow::open(form);
    // The check window must tell the user that no sandbox was used.
    EXPECT_TRUE(check->lblSandbox->text().startsWith(QStringLiteral("Not sandboxed"))) << check->lblSandbox->text().toStdString();
    QString said;
    // Column 2 of each row holds the message text.
    for (int i = 0; i < check->lstMessages->topLevelItemCount(); ++i)
        said += check->lstMessages->topLevelItem(i)->text(2) + QLatin1Char('\n');
    EXPECT_TRUE(said.contains(QStringLiteral("SOCK=none"))) << said.toStdString();
    // Even without a sandbox the environment is cut down to the same short list.
    for (const QString &name : environmentIn(said))
        EXPECT_TRUE(QStringList({"PATH", "PERL5LIB", "LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "PWD"}).contains(name))
            << name.toStdString();
    // The child stayed in the script's group, and the group ended with Perl.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scriptrun::processesNamed(mark) == 0; }, 5000)) << "the check's child runs on";

    // The same file again, checked or run: no second warning.
    form.menuItem(QStringLiteral("syntax1"))->trigger();
    // Checked again and then run as CGI; each step waits until the runner is idle.
    ASSERT_TRUE(QTest::qWaitFor(idle, 20000));
    form.menuItem(QStringLiteral("runcgi1"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor(idle, 20000));
    QApplication::processEvents();
    // Still one box: once warned about a file, neither a check nor a run asks again.
    EXPECT_EQ(answers.boxes.size(), 1);
    // Reaches the single CGI output window that the run filled.
    CgiOutputWindow *out = openSingleWindow<CgiOutputWindow>(form);
    ASSERT_NE(out, nullptr);
    // Its labels and texts are read only after it has finished laying out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !out->isLayingOut(); }, 10000));
    EXPECT_TRUE(out->lblSandbox->text().startsWith(QStringLiteral("Not sandboxed"))) << out->lblSandbox->text().toStdString();
    EXPECT_TRUE(out->txtBody->toPlainText() == QStringLiteral("ran")) << out->txtBody->toPlainText().toStdString();
    // The agent socket path never shows up in the script's standard error, because the variable is
    // not passed on.
    EXPECT_FALSE(out->txtStderr->toPlainText().contains(QString::fromLatin1(kSecret)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return scriptrun::processesNamed(mark) == 0; }, 5000)) << "the run's child runs on";

    // Another file asks again; Cancel runs nothing.
    scriptrun::openScript(form, dir.path(), QStringLiteral("other.pl"), "print 1;\n");
    // The next warning is answered with Cancel.
    answers.answer(QMessageBox::Cancel);
    // A different file, so the warning comes again.
    form.menuItem(QStringLiteral("syntax1"))->trigger();
    QApplication::processEvents();
    // A second box appeared, and after Cancel the runner stays idle, so nothing was started.
    EXPECT_EQ(answers.boxes.size(), 2);
    EXPECT_FALSE(scriptRunner(form).isBusy());
}

} // namespace
