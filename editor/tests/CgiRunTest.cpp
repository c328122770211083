// Run as CGI: real perl children run the way a web server runs them, with
// the CGI environment, a time limit and an output cap, and the CGI Output
// window that shows their answer.
#include "editor/tools/ScriptRunner.h"
#include "editor/ui/SingleWindow.h"
#include "editor/windows/CgiOutputWindow.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptRunCommands.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ScriptRunSupport.h"


namespace {

class CgiRun : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The bytes are written to disk under name, and the same bytes are passed as the text to run.
    // The returned ScriptSource is text, name, path and folder.
    ScriptSource source(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        testfiles::writeFile(path, bytes);
        return {bytes, name, path, dir.path()};
    }
    CgiResponse run(const ScriptSource &script, const CgiRequest &request = {})
    {
        // The spy is made before the run starts, so a finish signal sent early is not missed.
        QSignalSpy done(&runner, &ScriptRunner::cgiFinished);
        EXPECT_EQ(runner.runCgi(script, request), ScriptRunner::Start::Started);
        EXPECT_TRUE(done.wait(15000));
        // If no signal came within 15 s, an empty response is returned. The caller's expectations
        // then fail instead of reading a missing argument. front().front() is the first argument
        // of the first emission.
        return done.isEmpty() ? CgiResponse() : done.front().front().value<CgiResponse>();
    }

    QTemporaryDir dir;
    ScriptRunner runner;
};


TEST_F(CgiRun, GivesTheScriptTheEnvironmentOfAWebServer)
{
    // The script prints each variable, with "-" for any that is unset. It then reports whether
    // standard input is a terminal, whether /dev/tty can be opened, and what standard input holds.
    const ScriptSource script = source(QStringLiteral("env.cgi"),
        "#!/usr/bin/perl\n"
        "print \"Content-type: text/plain\\n\\n\";\n"
        "print join('|', map { \"$_=\" . ($ENV{$_} // '-') } qw(GATEWAY_INTERFACE REQUEST_METHOD QUERY_STRING\n"
        "  CONTENT_LENGTH CONTENT_TYPE SCRIPT_NAME SERVER_NAME SERVER_PROTOCOL REMOTE_ADDR HOME)), \"\\n\";\n"
        "print -t STDIN ? 'tty' : 'no tty', '|';\n"
        "print open(my $t, '<', '/dev/tty') ? 'terminal' : 'no terminal', '|', scalar(<STDIN>) // 'eof', \"\\n\";\n");
    CgiRequest get;
    // The query string has shell syntax in it. It must reach perl verbatim, with no shell running
    // the $( ) or the backticks.
    get.queryString = QStringLiteral("name=a b&x=$(touch pwned);`touch pwned2`");
    const CgiResponse r = run(script, get);
    EXPECT_EQ(r.status, QStringLiteral("200 OK"));
    EXPECT_TRUE(r.headerError.isEmpty()) << r.headerError.toStdString();
    EXPECT_EQ(r.contentType, QStringLiteral("text/plain"));
    EXPECT_EQ(QString::fromUtf8(r.body),
              QStringLiteral("GATEWAY_INTERFACE=CGI/1.1|REQUEST_METHOD=GET|QUERY_STRING=name=a b&x=$(touch pwned);`touch pwned2`|"
                             "CONTENT_LENGTH=-|CONTENT_TYPE=-|SCRIPT_NAME=/cgi-bin/env.cgi|SERVER_NAME=localhost|"
                             "SERVER_PROTOCOL=HTTP/1.1|REMOTE_ADDR=127.0.0.1|HOME=-\n"
                             "no tty|no terminal|eof\n"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.exitText, QStringLiteral("Perl ended with exit status 0."));
    // The marker files would only exist if a shell had expanded the query string.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned2"))));
}

TEST_F(CgiRun, ReadsResponsesAsAWebServerDoes)
{
    struct Case
    {
        const char *name;
        QByteArray script;
        CgiRequest request;
        QString status;
        QString headerError;
        QByteArray body;
        QString standardError; // %1: the script's path
        int exitCode;
    };
    CgiRequest post;
    post.post = true;
    post.queryString = QStringLiteral("step=2");
    // 19 is the CONTENT_LENGTH expected below: "name=Bob" is 8 bytes, "&" is 1 and "colour=red" is
    // 10.
    post.body = "name=Bob&colour=red";
    // A body the script never reads: the editor must not stall or die on the closed pipe.
    CgiRequest unread = post;
    // 4 MiB is far more than a pipe holds, so writing it to a script that exits without reading
    // meets a closed pipe.
    unread.body = QByteArray(4 * 1024 * 1024, 'a');
    // needs.cgi requires "./helper.pl", which only resolves if the script runs in its own folder.
    testfiles::writeFile(dir.filePath(QStringLiteral("helper.pl")), "sub helper { \"from the neighbour\\n\" }\n1;\n");
    const Case cases[] = {
        {"post.cgi",
         "read(STDIN, my $in, $ENV{CONTENT_LENGTH});\n"
         "print \"Content-Type: text/plain\\r\\n\\r\\n$ENV{REQUEST_METHOD} $ENV{CONTENT_TYPE} $ENV{CONTENT_LENGTH} $ENV{QUERY_STRING} [$in]\";\n",
         post, QStringLiteral("200 OK"), {}, "POST application/x-www-form-urlencoded 19 step=2 [name=Bob&colour=red]", {}, 0},
        {"unread.cgi", "print \"Content-type: text/plain\\n\\nignored\";\n", unread, QStringLiteral("200 OK"), {}, "ignored", {}, 0},
        {"nohead.cgi", "print \"Hello world\\n\";\n", {}, QStringLiteral("500 Internal Server Error"),
         QStringLiteral("malformed header from script 'nohead.cgi': Bad header: Hello world"), "Hello world\n", {}, 0},
        {"silent.cgi", "exit 0;\n", {}, QStringLiteral("500 Internal Server Error"),
         QStringLiteral("End of script output before headers: silent.cgi"), "", {}, 0},
        {"status.cgi",
         "print \"Status: 404 Not Found\\nContent-type: text/html\\n\\n<p>gone</p>\";\nwarn \"oops\";\nexit 3;\n", {},
         QStringLiteral("404 Not Found"), {}, "<p>gone</p>", QStringLiteral("oops at %1 line 2.\n"), 3},
        {"needs.cgi", "require './helper.pl';\nprint \"Content-type: text/plain\\n\\n\", helper();\n", {},
         QStringLiteral("200 OK"), {}, "from the neighbour\n", {}, 0},
        {"dies.cgi", "use strict;\n$x = 1;\n", {}, QStringLiteral("500 Internal Server Error"),
         QStringLiteral("End of script output before headers: dies.cgi"), "",
         QStringLiteral("Global symbol \"$x\" requires explicit package name (did you forget to declare \"my $x\"?) at %1 line 2.\n"
                        "Execution of %1 aborted due to compilation errors.\n"),
         255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptSource script = source(QString::fromLatin1(c.name), c.script);
        const CgiResponse r = run(script, c.request);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.headerError, c.headerError);
        EXPECT_EQ(r.body, c.body);
        // %1 is filled with the script's path only for the cases that mention it.
        EXPECT_EQ(r.standardError, c.standardError.contains(QStringLiteral("%1")) ? c.standardError.arg(script.path) : c.standardError);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Every case, even one with a non-zero exit code, ended on its own rather than being
        // stopped.
        EXPECT_EQ(r.end, PerlOutcome::End::Exited);
    }
}

// The text on screen runs, as the file it will be saved as: $0, __FILE__ and
// FindBin name the script, inside the sandbox and without it.
TEST_F(CgiRun, RunsTheUnsavedTextUnderTheScriptsOwnPath)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("lib")));
    testfiles::writeFile(dir.filePath(QStringLiteral("lib/MyHelper.pm")), "package MyHelper;\nsub hi { 'helper' }\n1;\n");
    const QString path = dir.filePath(QStringLiteral("find me.cgi"));
    // The file on disk holds different text. The run must use the text passed in, while naming the
    // file's path.
    testfiles::writeFile(path, "print 'stale';\n");
    for (const bool sandbox : {true, false}) {
        SCOPED_TRACE(sandbox ? "sandbox" : "no sandbox");
        // The sandbox round is skipped where ScriptRunner reports no sandbox.
        if (sandbox && !ScriptRunner::sandboxed())
            continue;
        if (!sandbox)
            qputenv("SCRIVEL3_SANDBOX", "off");
        const QByteArray text = "#!/usr/bin/perl -w\n"
                                "use FindBin;\n"
                                "use lib \"$FindBin::Bin/lib\";\n"
                                "use MyHelper;\n"
                                "print \"Content-type: text/plain\\n\\n\", join('|', $0, __FILE__, $FindBin::Bin, MyHelper::hi(), $ENV{REQUEST_URI});\n"
                                "warn \"careful\";\n";
        CgiRequest get;
        get.queryString = QStringLiteral("a b=\u00e7&x=%41&y=%zz<\">");
        const CgiResponse r = run({text, QStringLiteral("find me.cgi"), path, dir.path()}, get);
        // The variable is cleared right after the run, so it does not switch off the sandbox for
        // later rounds or tests.
        qunsetenv("SCRIVEL3_SANDBOX");
        EXPECT_EQ(r.sandboxed, sandbox);
        EXPECT_EQ(QString::fromUtf8(r.body), path + QLatin1Char('|') + path + QLatin1Char('|') + dir.path()
                                                 + QStringLiteral("|helper|/cgi-bin/find%20me.cgi?a%20b=%C3%A7&x=%41&y=%25zz%3C%22%3E"));
        EXPECT_EQ(r.standardError, QStringLiteral("careful at %1 line 6.\n").arg(path));
        // Running never overwrites the file with the unsaved text.
        EXPECT_EQ(testfiles::readAll(path), QByteArray("print 'stale';\n"));
    }
}

TEST_F(CgiRun, EndsTheWholeGroupAtTheTimeLimit)
{
    // 400 ms here is reported below as "0.4 seconds".
    runner.process().setTimeLimit(400);
    const QByteArray mark = scriptrun::uniqueMark();
    // The script prints a header and "started", then forks. The child renames itself to the unique
    // mark and sleeps forever, and the parent records the child's pid and spins.
    const ScriptSource script = source(QStringLiteral("forever.cgi"),
        "$| = 1;\nprint \"Content-type: text/plain\\n\\nstarted\\n\";\n"
        "my $pid = fork();\nif (!$pid) { $0 = '" + mark + "'; sleep 1 while 1 }\n"
        "open(my $f, '>', 'child.pid'); print $f $pid; close $f;\n1 while 1;\n");
    const CgiResponse r = run(script);
    EXPECT_EQ(r.end, PerlOutcome::End::TimedOut);
    EXPECT_EQ(r.exitText, QStringLiteral("Stopped: still running after the time limit of 0.4 seconds."));
    // Output written before the limit is still delivered.
    EXPECT_EQ(r.body, QByteArray("started\n"));
    ASSERT_GT(testfiles::readAll(dir.filePath(QStringLiteral("child.pid"))).toInt(), 0);
    // The child must vanish within 5 s. This shows the whole process group was ended, not only the
    // perl that was started.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scriptrun::processesNamed(mark) == 0; }, 5000)) << "the script's child runs on";
    // The default limit stays at 10 seconds when no test overrides it.
    EXPECT_EQ(PerlProcess::kTimeLimitMs, 10000);
}

TEST_F(CgiRun, StopsReadingAtTheOutputCap)
{
    const ScriptSource script = source(QStringLiteral("flood.cgi"),
        "print \"Content-type: text/plain\\n\\n\";\nmy $line = ('x' x 1023) . \"\\n\";\nprint $line for 1 .. 102400;\n");
    QElapsedTimer clock;
    clock.start();
    const CgiResponse r = run(script);
    EXPECT_EQ(r.end, PerlOutcome::End::OutputCapped);
    EXPECT_EQ(r.exitText, QStringLiteral("Stopped: the output passed the limit of 16 MiB."));
    // The cap counts the header bytes too: the 26 bytes of "Content-type: text/plain\n\n" plus the
    // body make exactly kOutputCap.
    EXPECT_EQ(r.body.size() + qsizetype(sizeof("Content-type: text/plain\n\n") - 1), PerlProcess::kOutputCap);
    // Finishing well under 8 s shows the child was ended at the cap instead of writing all 100
    // MiB.
    EXPECT_LT(clock.elapsed(), 8000) << "the child was not ended at the cap";
}

// Through the menu: the request is asked for and remembered, and the answer
// is shown as a page or as text.
TEST_F(CgiRun, TheMenuItemAsksOnceAndShowsTheAnswer)
{
    MainWindow form;
    QImage(4, 4, QImage::Format_RGB32).save(dir.filePath(QStringLiteral("dot.png")));
    scriptrun::openScript(form, dir.path(), QStringLiteral("page.cgi"),
                          "print \"Content-type: text/html; charset=utf-8\\n\\n\";\n"
                          "print \"<h1>Hello $ENV{QUERY_STRING}</h1><a href='http://example.org/'>away</a><img src='dot.png'>\";\n");
    // The handler is registered before the menu item that opens the dialog, and it fills in the
    // request.
    scriptrun::onNextModal<CgiRequestDialog>([](CgiRequestDialog *ask) {
        EXPECT_EQ(ask->windowTitle(), QStringLiteral("Run as CGI"));
        EXPECT_TRUE(ask->txtQuery->text().isEmpty());
        ask->txtQuery->setText(QStringLiteral("visitor"));
        ask->accept();
    });
    form.menuItem(QStringLiteral("runcgi1"))->trigger();
    // Returns the open output window, or null when none is open.
    CgiOutputWindow *w = openSingleWindow<CgiOutputWindow>(form);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("CGI Output"));
    // The answer counts as shown only once the runner is idle and the page is laid out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scriptRunner(form).isBusy() && !w->isLayingOut(); }, 15000));
    EXPECT_EQ(w->stkBody->currentWidget(), w->webPage);
    EXPECT_TRUE(w->webPage->toPlainText().startsWith(QStringLiteral("Hello visitor"))) << w->webPage->toPlainText().toStdString();
    EXPECT_TRUE(w->lblStatus->text().startsWith(QStringLiteral("page.cgi: 200 OK. Perl ended with exit status 0.")))
        << w->lblStatus->text().toStdString();
    EXPECT_EQ(w->txtHeaders->toPlainText(), QStringLiteral("Content-type: text/html; charset=utf-8\n"));

    // The page reaches local pictures only.
    EXPECT_FALSE(w->webPage->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("dot.png"))).isNull());
    EXPECT_TRUE(w->webPage->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://127.0.0.1:9/x.png"))).isNull());
    EXPECT_TRUE(w->webPage->loadResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("dot.png"))).isNull());
    EXPECT_FALSE(w->webPage->openLinks());

    // The next run offers the same request; a text answer is shown as text.
    form.RichTextBox1->setText(QStringLiteral("print \"Content-type: text/plain\\n\\n<b>$ENV{QUERY_STRING}</b>\";"));
    scriptrun::onNextModal<CgiRequestDialog>([](CgiRequestDialog *ask) {
        // The dialog offers the previous query and method again.
        EXPECT_EQ(ask->txtQuery->text(), QStringLiteral("visitor"));
        EXPECT_EQ(ask->cboMethod->currentText(), QStringLiteral("GET"));
        ask->accept();
    });
    form.menuItem(QStringLiteral("runcgi1"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scriptRunner(form).isBusy() && !w->isLayingOut(); }, 15000));
    // A text/plain answer shows its markup literally, in the text view.
    EXPECT_EQ(w->stkBody->currentWidget(), w->txtBody);
    EXPECT_EQ(w->txtBody->toPlainText(), QStringLiteral("<b>visitor</b>"));

    // Cancel runs nothing.
    scriptrun::onNextModal<CgiRequestDialog>([](CgiRequestDialog *ask) { ask->reject(); });
    form.menuItem(QStringLiteral("runcgi1"))->trigger();
    // Cancelling leaves the runner idle right after the trigger.
    EXPECT_FALSE(scriptRunner(form).isBusy());
}

// The output window is made while the user fills in the request, hidden: it
// is not open until a run shows it, and a closed one is not shown again.
TEST_F(CgiRun, TheOutputWindowIsMadeWhileTheRequestIsFilledIn)
{
    MainWindow form;
    form.show();
    scriptrun::openScript(form, dir.path(), QStringLiteral("page.cgi"), "print \"Content-type: text/html\\n\\n<p>made</p>\";\n");
    // Lists the output windows that are direct children of the main window, shown or not.
    const auto made = [&form] { return form.findChildren<CgiOutputWindow *>(QString(), Qt::FindDirectChildrenOnly); };
    CgiOutputWindow *waiting = nullptr;
    scriptrun::onNextModal<CgiRequestDialog>([&](CgiRequestDialog *ask) {
        // Waiting inside the dialog's handler spins events, so the window can be made while the
        // dialog is still up.
        EXPECT_TRUE(QTest::qWaitFor([&] { return made().size() == 1; }, 5000));
        waiting = made().value(0);
        ask->reject();
    });
    form.menuItem(QStringLiteral("runcgi1"))->trigger();
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->isVisible());
    // A window that was made but never shown does not count as open.
    EXPECT_EQ(openSingleWindow<CgiOutputWindow>(form), nullptr);

    // The first round must reuse the hidden window made earlier. The second checks that a closed
    // window is replaced by a new one.
    for (const char *round : {"the window made while the dialog was up", "a window made after the last was closed"}) {
        SCOPED_TRACE(round);
        scriptrun::onNextModal<CgiRequestDialog>([](CgiRequestDialog *ask) { ask->accept(); });
        form.menuItem(QStringLiteral("runcgi1"))->trigger();
        CgiOutputWindow *w = openSingleWindow<CgiOutputWindow>(form);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        if (waiting) {
            EXPECT_EQ(w, waiting);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scriptRunner(form).isBusy() && !w->isLayingOut(); }, 15000));
        EXPECT_EQ(w->webPage->toPlainText().trimmed(), QStringLiteral("made"));
        w->close();
        // Pending deferred deletions are processed, so a window deleted on close is gone before
        // the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(openSingleWindow<CgiOutputWindow>(form), nullptr);
        // Cleared so the second round does not compare against a window that was closed.
        waiting = nullptr;
    }
}

} // namespace
