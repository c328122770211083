// The Send page with real widgets offscreen: sends to real SMTP servers on
// 127.0.0.1 (the scripted test server, and aiosmtpd as an independent peer),
// real order-form files in a temporary folder, real child processes as viewer
// and browser.

#include "RegisterTestSupport.h"
#include "SmtpTestServer.h"
#include "WizardTestSupport.h"

#include "platform/desktop/Desktop.h"
#include "register/core/OrderForm.h"
#include "register/core/RegistrationMessage.h"
#include "register/frontend/SendPage.h"
#include "register/transport/SmtpSession.h"

#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

using namespace reg;
using namespace wiztest;

namespace {

const char kMailServerKey[] = "Software\\Microsoft\\Internet Mail and News\\Mail";
const QString kThankYou = "Thank you!!  Online registration was successfully sent.";
const QString kCancelled = "Online registration was cancelled by user!!";
const QString kRefused = "FAILURE: Could not connect to internet\n\nE0101";
const std::string kVoidAndEnd = "**** VOID - THIS REGISTRATION WAS CANCELLED BY USER ****\r\n\r\n.\r\n";

// A status text as the page shows it.
QString Displayed(const std::string& text) { return QString::fromStdString(text).replace("\r\n", "\n"); }

sockaddr_in Loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port on 127.0.0.1 that was free a moment ago.
quint16 FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool Listening(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Sets an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

class WizardSendPage : public ::testing::Test {
protected:
    regtest::TempDir dir;
    regtest::WorkingDirectory cwd{dir.path()};
    EmptyRegistry registry;
    MessageBoxes boxes;
    QDir bin{QString::fromStdString(dir.file("bin"))};
    std::unique_ptr<ScopedEnv> path;
    WizardSetup setup{0, '1'};
    std::unique_ptr<RegisterWizard> wizard;
    SendPage* page = nullptr;

    void SetUp() override {
        QDir().mkpath(bin.path());
        // Only our own stand-in programs can be found.
        path = std::make_unique<ScopedEnv>("PATH", bin.path().toLocal8Bit());
        registry.store->SetString(platform::HKEY_CURRENT_USER, kMailServerKey, "Default SMTP Server", "127.0.0.1");
    }
    void TearDown() override {
        wizard.reset();
        OverrideSmtpService(std::nullopt);
        OverrideReplyTimeout(std::nullopt);
        OverrideEndOfDataTimeout(std::nullopt);
        platform::SetDocumentOpener({});
        SetSaveFileHook({});
    }

    // A stand-in program that writes its arguments, one a line, to <name>.args.
    QString FakeProgram(const QString& name) {
        const QString program = bin.filePath(name);
        const QString out = bin.filePath(name + ".args");
        QFile file(program);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%1'\n").arg(out).toLocal8Bit());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return program;
    }
    QStringList ArgumentsOf(const QString& name) {
        const QString out = bin.filePath(name + ".args");
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out) && QFileInfo(out).size() > 0; }, 10000)) << name.toStdString();
        QFile file(out);
        file.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Opens the wizard and walks to the Send page, typing a few details.
    void OpenAtSendPage() {
        wizard = std::make_unique<RegisterWizard>(setup.data);
        wizard->show();
        Settle();
        Click(*wizard, QWizard::NextButton);
        QTest::keyClicks(wizard->currentPage()->findChild<QLineEdit*>("id2048"), "Jane Q. Public");
        QTest::keyClicks(wizard->currentPage()->findChild<QLineEdit*>("id2049"), "jane@home.example");
        while (wizard->currentId() != kSendPage) {
            if (wizard->currentId() == kOrderPage)
                QTest::keyClicks(wizard->currentPage()->findChild<QLineEdit*>("id2050"), "4111111111111111");
            Click(*wizard, QWizard::NextButton);
        }
        page = qobject_cast<SendPage*>(wizard->currentPage());
        ASSERT_NE(page, nullptr);
    }
    QPushButton* Button(const char* name) { return page->findChild<QPushButton*>(name); }
    bool WaitStatus(const QString& text, int timeout_ms = 15000) {
        const bool seen = QTest::qWaitFor([&] { return page->statusText() == text; }, timeout_ms);
        EXPECT_TRUE(seen) << "status is \"" << page->statusText().toStdString() << "\", waited for \"" << text.toStdString() << "\"";
        return seen;
    }
    void ExpectIdleAfterSend() {
        Settle();
        EXPECT_FALSE(page->sending());
        EXPECT_EQ(Button("id2082")->text(), "&Register");
        EXPECT_EQ(page->progress(), 0);
        EXPECT_TRUE(Usable(*wizard, QWizard::BackButton));
        EXPECT_TRUE(Usable(*wizard, QWizard::FinishButton));
    }
};

TEST_F(WizardSendPage, CreatedAndActivated) {
    setup.record().web_site.clear();
    OpenAtSendPage();
    EXPECT_EQ(setup.record().mail_server, "127.0.0.1");
    EXPECT_EQ(page->statusText(), "Click Register to send your registration over the internet.");
    EXPECT_FALSE(Button("id2086")->isVisible());
    EXPECT_EQ(wizard->wizardButtons(), PSWIZB_BACK | PSWIZB_DISABLEDFINISH);
    EXPECT_EQ(page->findChild<QProgressBar*>("id1020")->maximum(), 100);
}

// The worker's texts that follow its failure report still reach the page: a
// socket that cannot be created shows E2000, then the failed close's E0018.
TEST_F(WizardSendPage, WorkerTextAfterAFailureReportStillShows) {
    OpenAtSendPage();
    // A first send that fails its look-up makes the same calls while descriptors can still be
    // made (the sanitizers need some the first time they check a call).
    setup.record().mail_server = "no-such-host.invalid";
    QPushButton* register_button = Button("id2082");
    Click(register_button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->sending(); }, 15000));
    // No descriptor can be made for a moment, so the worker cannot make its socket.
    setup.record().mail_server = "127.0.0.1";
    rlimit old_limit{};
    ::getrlimit(RLIMIT_NOFILE, &old_limit);
    rlimit none = old_limit;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_NOFILE, &none);
    Click(register_button);
    const QString e0018 = Displayed(std::string(kFailurePrefix) + std::string(kCodeDisconnect));
    const bool shown = QTest::qWaitFor([&] { return page->statusText() == e0018 && !page->sending(); }, 15000);
    ::setrlimit(RLIMIT_NOFILE, &old_limit);
    EXPECT_TRUE(shown) << page->statusText().toStdString();
    ExpectIdleAfterSend();
    EXPECT_EQ(CurrentSession(), nullptr);
}

// Every status text the send can leave on the page is shown whole: the box keeps its place
// and width and grows downwards, and the progress bar stays below it, inside the page.
TEST_F(WizardSendPage, StatusBoxShowsEveryStatusTextWhole) {
    OpenAtSendPage();
    auto* box = page->findChild<QLabel*>("id2026");
    auto* bar = page->findChild<QProgressBar*>("id1020");
    auto* group = page->groupBox();
    const QRect designed_box = page->units().rect(104, 104, 204, 20);
    const QRect designed_bar = page->units().rect(104, 132, 204, 12);
    EXPECT_EQ(box->geometry(), designed_box);
    EXPECT_EQ(bar->geometry(), designed_bar);

    const std::string failure(kFailurePrefix);
    std::vector<std::string> texts = {
        std::string(kStatusInitializing), std::string(kStatusConnecting), std::string(kStatusErrorOnConnect),
        std::string(kStatusFirstAttemptFailed), std::string(kStatusSocketFailed), std::string(kStatusNoHost),
        std::string(kStatusServiceFailed), std::string(kStatusCouldNotConnect), std::string(kStatusRcptFailed),
        std::string(kStatusSending), std::string(kStatusConfirming),
        "Thank you!!  Online registration was successfully sent.",
        "Online registration was cancelled by user!!", "Error on thread cancel - Please report error E0100",
        "- ERROR: memory allocation error occured -"};
    for (std::string_view code : {kCodeConnect, kCodeRefused, kCodeDisconnect, kCodeNoAnswer, kCodeClosed, kCodeNotSmtp})
        texts.push_back(failure + std::string(code));
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        page->report().SetStatusText(text);
        Settle();
        EXPECT_EQ(page->statusText(), Displayed(text));
        EXPECT_EQ(box->geometry().topLeft(), designed_box.topLeft());
        EXPECT_EQ(box->width(), designed_box.width());
        EXPECT_GE(box->height(), box->heightForWidth(box->width()));
        EXPECT_LT(box->geometry().bottom(), bar->geometry().top());
        EXPECT_EQ(bar->size(), designed_bar.size());
        EXPECT_LE(bar->geometry().bottom(), group->geometry().bottom());
    }
    // A short text puts everything back in its designed place.
    page->report().SetStatusText(std::string(kStatusSending));
    EXPECT_EQ(box->geometry(), designed_box);
    EXPECT_EQ(bar->geometry(), designed_bar);
}

TEST_F(WizardSendPage, WholeSendReachesAiosmtpd) {
    // An independent, well-behaved server: Debian's aiosmtpd, storing mail in a maildir.
    const quint16 port = FreePort();
    const QString maildir = QString::fromStdString(dir.file("maildir"));
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(PYTHON3, {"-m", "aiosmtpd", "-n", "-l", QStringLiteral("127.0.0.1:%1").arg(port), "-c",
                           "aiosmtpd.handlers.Mailbox", maildir});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listening(port); }, 20000));
    OverrideSmtpService(SmtpServiceOverride{true, port});

    OpenAtSendPage();
    QTest::mouseClick(Button("id2082"), Qt::LeftButton);
    EXPECT_TRUE(page->sending());
    EXPECT_EQ(page->progress(), 10);
    EXPECT_EQ(Button("id2082")->text(), "Cancel");
    Settle();
    EXPECT_FALSE(wizard->button(QWizard::BackButton)->isEnabled());
    EXPECT_FALSE(wizard->button(QWizard::FinishButton)->isEnabled());

    ASSERT_TRUE(WaitStatus(kThankYou));
    Settle();
    EXPECT_FALSE(page->sending());
    EXPECT_EQ(page->progress(), 0);
    EXPECT_EQ(Button("id2082")->text(), "&Register");
    EXPECT_EQ(wizard->button(QWizard::FinishButton)->text(), "Bye!");
    EXPECT_TRUE(Usable(*wizard, QWizard::FinishButton));
    EXPECT_FALSE(wizard->button(QWizard::BackButton)->isVisible());
    EXPECT_FALSE(wizard->button(QWizard::CancelButton)->isEnabled());
    EXPECT_EQ(CurrentSession(), nullptr);

    // The mail as the server stored it.
    QString mail;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QDirIterator it(maildir + "/new", QDir::Files);
        if (!it.hasNext()) return false;
        QFile f(it.next());
        f.open(QIODevice::ReadOnly);
        mail = QString::fromLocal8Bit(f.readAll());
        return true;
    }, 10000));
    EXPECT_TRUE(mail.contains("Jane Q. Public"));
    EXPECT_TRUE(mail.contains("Widget Studio"));
    // The card travels enciphered with the program's key, never as typed.
    EXPECT_EQ(setup.record().card_number, "4111111111111111");
    EXPECT_FALSE(mail.contains("4111111111111111"));
    EXPECT_TRUE(mail.contains(QString::fromStdString(EncryptCardField("4111111111111111", setup.data.cipher_key.c_str()))))
        << mail.toStdString();

    Click(*wizard, QWizard::FinishButton);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    server.terminate();
    server.waitForFinished();
}

TEST_F(WizardSendPage, RefusedRecipientKeepsSendingUntilCancel) {
    ScriptedSmtpServer server;
    server.Reply(ScriptedSmtpServer::kGreeting)
        .ExpectLine().Reply("250 test.example\r\n")
        .ExpectLine().Reply("250 sender ok\r\n")
        .ExpectLine().Reply("550 no such user\r\n")
        .ExpectData().Reply("250 ok\r\n")
        .ExpectLine().Reply("221 bye\r\n");
    server.Start();
    OverrideSmtpService(SmtpServiceOverride{true, server.Port()});
    OpenAtSendPage();

    Click(Button("id2082"));
    ASSERT_TRUE(WaitStatus(kRefused));
    QTest::qWait(300);
    EXPECT_TRUE(page->sending());
    EXPECT_EQ(Button("id2082")->text(), "Cancel");
    EXPECT_FALSE(wizard->button(QWizard::BackButton)->isEnabled());
    EXPECT_FALSE(wizard->button(QWizard::FinishButton)->isEnabled());

    // Closing is refused while the send runs.
    wizard->close();
    Settle();
    EXPECT_TRUE(wizard->isVisible());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Whoah!!");
    EXPECT_EQ(boxes.shown[0].text,
              "Online registration is currently being sent.  Please cancel the send or wait for it to finish before "
              "attempting to exit.");
    EXPECT_EQ(boxes.shown[0].owner, page);
    Click(*wizard, QWizard::CancelButton);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(boxes.shown.size(), 2u);

    // View during the send writes the form but leaves the buttons alone.
    FakeProgram("notepad.exe");
    Click(Button("id2083"));
    EXPECT_TRUE(QFile::exists("RegistrationForm"));
    EXPECT_EQ(Button("id2082")->text(), "Cancel");
    EXPECT_FALSE(wizard->button(QWizard::FinishButton)->isEnabled());
    EXPECT_EQ(wizard->button(QWizard::FinishButton)->text(), wizard->buttonText(QWizard::FinishButton));
    EXPECT_NE(wizard->button(QWizard::FinishButton)->text(), "Bye!");

    // Cancel: the void line goes on the open session, which is then ended.
    Click(Button("id2082"));
    EXPECT_EQ(page->statusText(), kCancelled);
    ExpectIdleAfterSend();
    ASSERT_TRUE(server.WaitClientClosed(10000));
    const std::string received = server.Received();
    EXPECT_NE(received.find("RCPT TO:<orders@acme.example>\r\n" + kVoidAndEnd + "QUIT\r\n"), std::string::npos) << received;
    EXPECT_EQ(CurrentSession(), nullptr);

    // Now the wizard may be closed.
    Click(*wizard, QWizard::CancelButton);
    EXPECT_FALSE(wizard->isVisible());
}

// Turns of the page's event loop while a row runs: a timer on the page's thread every 10 ms,
// the longest time between two of its firings, and how often it fired while the server stalled.
// A page that waits for the server on its own thread stops the timer for as long as it waits.
class LoopWatch {
public:
    explicit LoopWatch(ScriptedSmtpServer& server) {
        QObject::connect(&timer_, &QTimer::timeout, [this, &server] {
            const auto now = std::chrono::steady_clock::now();
            if (last_) longest_gap = std::max(longest_gap, now - *last_);
            last_ = now;
            if (server.Stalled()) ++fired_while_stalled;
        });
        timer_.start(10);
    }
    void Stop() { timer_.stop(); }

    std::chrono::steady_clock::duration longest_gap{};
    int fired_while_stalled = 0;

private:
    QTimer timer_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

// How a send ends, for each way the server answers the end of the mail or stays silent.
struct EndingCase {
    const char* name;
    std::function<void(ScriptedSmtpServer&)> script;
    enum Ending { Sent, Failed, Cancelled } ending;
    std::string_view code;      // the failure text's code, for Failed
    bool cancel_at_stall;       // the user clicks Cancel while the server is silent
    std::string received_tail;  // how what the server received ends
    bool stalls;                // the server is still silent when the page has ended
    int reply_timeout_ms = kReplyTimeoutMs;
};

const std::string kDataEnd = "\r\n.\r\n";

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class WizardSendEnding : public WizardSendPage, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(WizardSendEnding, EndsAsTheServerAnswered) {
    const EndingCase& c = GetParam();
    ScriptedSmtpServer server;
    c.script(server);
    server.Start();
    OverrideSmtpService(SmtpServiceOverride{true, server.Port()});
    OverrideReplyTimeout(c.reply_timeout_ms);
    OverrideEndOfDataTimeout(c.reply_timeout_ms);
    OpenAtSendPage();

    LoopWatch watch(server);
    Click(Button("id2082"));
    if (c.cancel_at_stall) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.Stalled(); }, 15000));
        EXPECT_TRUE(page->sending());
        EXPECT_EQ(Button("id2082")->text(), "Cancel");
        Click(Button("id2082"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->sending(); }, 20000)) << page->statusText().toStdString();
    Settle();
    // The ending did not wait for a server that stays silent.
    EXPECT_EQ(server.Stalled(), c.stalls);
    watch.Stop();
    if (c.stalls) {
        EXPECT_GT(watch.fired_while_stalled, 0);
    }
    // Generous: a page that waited for the server would stop its loop for a whole reply time-out.
    EXPECT_LT(watch.longest_gap, std::min<std::chrono::steady_clock::duration>(
                                     std::chrono::seconds(5), std::chrono::milliseconds(c.reply_timeout_ms / 2)));

    EXPECT_EQ(Button("id2082")->text(), "&Register");
    EXPECT_EQ(page->progress(), 0);
    EXPECT_EQ(CurrentSession(), nullptr);
    switch (c.ending) {
    case EndingCase::Sent:
        EXPECT_EQ(page->statusText(), kThankYou);
        EXPECT_EQ(wizard->button(QWizard::FinishButton)->text(), "Bye!");
        EXPECT_TRUE(Usable(*wizard, QWizard::FinishButton));
        EXPECT_FALSE(wizard->button(QWizard::BackButton)->isVisible());
        EXPECT_FALSE(wizard->button(QWizard::CancelButton)->isEnabled());
        break;
    case EndingCase::Failed:
        EXPECT_EQ(page->statusText(), Displayed(std::string(kFailurePrefix) + std::string(c.code)));
        ExpectIdleAfterSend();
        EXPECT_NE(wizard->button(QWizard::FinishButton)->text(), "Bye!");
        break;
    case EndingCase::Cancelled:
        EXPECT_EQ(page->statusText(), kCancelled);
        ExpectIdleAfterSend();
        EXPECT_NE(wizard->button(QWizard::FinishButton)->text(), "Bye!");
        break;
    }

    server.Release();
    ASSERT_TRUE(server.WaitClientClosed(15000));
    const std::string received = server.Received();
    if (!c.received_tail.empty()) {
        EXPECT_TRUE(received.ends_with(c.received_tail)) << received.substr(received.size() > 200 ? received.size() - 200 : 0);
        EXPECT_NE(received.find("Jane Q. Public"), std::string::npos);
    }
    EXPECT_EQ(received.find("QUIT") != std::string::npos, c.received_tail.ends_with("QUIT\r\n"));
    // Nothing that was under way when the page ended reaches it afterwards.
    const QString final_text = page->statusText();
    Settle();
    EXPECT_EQ(page->statusText(), final_text);
    EXPECT_FALSE(page->sending());
}

INSTANTIATE_TEST_SUITE_P(
    EachEnding, WizardSendEnding,
    ::testing::Values(
        EndingCase{"Answered250", [](auto& s) { s.Envelope().DataAndQuit("250 queued\r\n"); }, EndingCase::Sent, {},
                   false, kDataEnd + "QUIT\r\n", false},
        EndingCase{"Answered550", [](auto& s) { s.Envelope().DataAndQuit("550 5.7.1 rejected\r\n"); },
                   EndingCase::Failed, kCodeRefused, false, kDataEnd, false},
        EndingCase{"Answered451", [](auto& s) { s.Envelope().DataAndQuit("451 try again later\r\n"); },
                   EndingCase::Failed, kCodeRefused, false, kDataEnd, false},
        EndingCase{"NeverAnswered", [](auto& s) { s.Envelope().ExpectData().Stall(); }, EndingCase::Failed,
                   kCodeNoAnswer, false, kDataEnd, true, 2000},
        EndingCase{"ClosedAtTheMarker", [](auto& s) { s.Envelope().ExpectData().CloseConnection(); },
                   EndingCase::Failed, kCodeClosed, false, kDataEnd, false},
        // The server takes the first line of the mail and hangs up: how much more it read varies.
        EndingCase{"ClosedDuringTheBody", [](auto& s) { s.Envelope().ExpectLine().CloseConnection(); },
                   EndingCase::Failed, kCodeClosed, false, "", false},
        EndingCase{"QuitNeverAnswered",
                   [](auto& s) { s.Envelope().ExpectData().Reply("250 queued\r\n").ExpectLine().Stall(); },
                   EndingCase::Sent, {}, false, kDataEnd + "QUIT\r\n", true, 2000},
        EndingCase{"CancelWhileSilentDuringTheBody", [](auto& s) { s.Envelope().Stall().DataAndQuit(); },
                   EndingCase::Cancelled, {}, true, kVoidAndEnd + "QUIT\r\n", true},
        EndingCase{"CancelWhileTheEndIsUnanswered", [](auto& s) { s.Envelope().ExpectData().Stall(); },
                   EndingCase::Cancelled, {}, true, kDataEnd, true},
        EndingCase{"NotAMailServer",
                   [](auto& s) {
                       const std::string junk("\x7f" "ELF\x02\x01\x01\x00 junk\r\n", 16);
                       s.Reply(junk);
                       for (int i = 0; i < 4; ++i) s.ExpectLine().Reply(junk);
                       s.ExpectData().Reply(junk);
                   },
                   EndingCase::Failed, kCodeNotSmtp, false, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that takes its time to confirm the mail: the page says it waits for the
// confirmation, keeps Cancel offered, and thanks the user once the server has confirmed.
TEST_F(WizardSendPage, LateConfirmationIsAwaitedWithItsOwnStatus) {
    static_assert(kEndOfDataTimeoutMs == 600000);
    ScriptedSmtpServer server;
    server.Envelope().ExpectData().ReplyInPieces({"", "250 queued after a while\r\n"}, 3000).ExpectLine().Reply("221 bye\r\n");
    server.Start();
    OverrideSmtpService(SmtpServiceOverride{true, server.Port()});
    // Longer than any envelope reply may take, shorter than the end of the mail may.
    OverrideReplyTimeout(1000);
    OverrideEndOfDataTimeout(20000);
    OpenAtSendPage();

    Click(Button("id2082"));
    ASSERT_TRUE(WaitStatus(Displayed(std::string(kStatusConfirming))));
    EXPECT_TRUE(page->sending());
    EXPECT_EQ(Button("id2082")->text(), "Cancel");
    EXPECT_TRUE(Button("id2082")->isEnabled());
    EXPECT_FALSE(wizard->button(QWizard::FinishButton)->isEnabled());
    ASSERT_TRUE(WaitStatus(kThankYou, 20000));
    Settle();
    EXPECT_EQ(wizard->button(QWizard::FinishButton)->text(), "Bye!");
    ASSERT_TRUE(server.WaitClientClosed(10000));
    EXPECT_TRUE(server.Received().ends_with("\r\n.\r\nQUIT\r\n"));
}

// Replies written in pieces (a greeting split by a long pause, then every reply a byte at
// a time) are each read whole: the mail is sent and no command went before its reply.
TEST_F(WizardSendPage, RepliesInPiecesAreReadWhole) {
    ScriptedSmtpServer server;
    server.ReplyInPieces({"220-mx.example, a moment please\r\n", "220 ready\r\n"}, 2000);
    for (const char* reply : {"250-mx.example\r\n250 8BITMIME\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n"})
        server.ExpectLine().ReplyInPieces(ScriptedSmtpServer::Bytes(reply), 5);
    server.ExpectData().ReplyInPieces(ScriptedSmtpServer::Bytes("250-ok\r\n250 queued\r\n"), 5);
    server.ExpectLine().Reply("221 bye\r\n");
    server.Start();
    OverrideSmtpService(SmtpServiceOverride{true, server.Port()});
    OpenAtSendPage();

    Click(Button("id2082"));
    ASSERT_TRUE(WaitStatus(kThankYou, 30000));
    ASSERT_TRUE(server.WaitClientClosed(10000));
    EXPECT_FALSE(server.SpokeOutOfTurn());
    EXPECT_TRUE(server.Received().starts_with("HELO 127.0.0.1\r\nMAIL FROM:<jane@home.example>\r\n"));
}

// A peer that talks before its greeting is no mail server: the page says so, offers Back
// and Finish, and the peer has received nothing at all.
TEST_F(WizardSendPage, PeerThatTalksBeforeItsGreetingGetsNothing) {
    ScriptedSmtpServer server;
    server.Reply("Hello, who is there?\r\n").Reply(ScriptedSmtpServer::kGreeting).Stall();
    server.Start();
    OverrideSmtpService(SmtpServiceOverride{true, server.Port()});
    OpenAtSendPage();

    Click(Button("id2082"));
    ASSERT_TRUE(WaitStatus(Displayed(std::string(kFailurePrefix) + std::string(kCodeNotSmtp))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->sending(); }, 10000));
    ExpectIdleAfterSend();
    EXPECT_NE(wizard->button(QWizard::FinishButton)->text(), "Bye!");
    server.Release();
    ASSERT_TRUE(server.WaitClientClosed(10000));
    EXPECT_EQ(server.Received(), "");
}

TEST_F(WizardSendPage, FailedSetUpReturnsToIdle) {
    // Nothing listens on the port: the first attempt and the retry both fail.
    OverrideSmtpService(SmtpServiceOverride{true, 1});
    OpenAtSendPage();
    Click(Button("id2082"));
    ASSERT_TRUE(WaitStatus("** ERROR E0005 - COULD NOT CONNECT TO SERVER **\nPlease report error code E0005"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->sending(); }, 10000));
    ExpectIdleAfterSend();
    EXPECT_NE(wizard->button(QWizard::FinishButton)->text(), "Bye!");
    EXPECT_EQ(setup.record().mail_server, std::string(kFallbackMailHost));
}

TEST_F(WizardSendPage, ViewWritesTheFormAndStartsTheViewer) {
    OpenAtSendPage();
    FakeProgram("notepad.exe");
    Click(Button("id2083"));
    EXPECT_EQ(page->statusText(), "Registration form was sent to notepad.");
    EXPECT_EQ(ArgumentsOf("notepad.exe"), QStringList{"RegistrationForm"});
    EXPECT_EQ(regtest::ReadFile("RegistrationForm"), OrderFormText(setup.record(), setup.data.free_registration));
    struct stat st {};
    ASSERT_EQ(::stat("RegistrationForm", &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);  // the card number is in it: the owner's only
    EXPECT_EQ(wizard->button(QWizard::FinishButton)->text(), "Bye!");
    EXPECT_TRUE(Usable(*wizard, QWizard::FinishButton));
    EXPECT_FALSE(wizard->button(QWizard::CancelButton)->isEnabled());
    EXPECT_TRUE(boxes.shown.empty());

    Click(*wizard, QWizard::FinishButton);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_FALSE(QFile::exists("RegistrationForm"));
}

TEST_F(WizardSendPage, ViewFallsBackToTheRegisteredWordPad) {
    const QString wordpad = FakeProgram("wordpad");
    registry.store->SetString(platform::HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WORDPAD.EXE", "",
                              wordpad.toStdString());
    OpenAtSendPage();
    Click(Button("id2083"));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "trying to open ...");
    EXPECT_EQ(boxes.shown[0].text, wordpad + " RegistrationForm");
    EXPECT_EQ(page->statusText(), "Regsitration form was sent to wordpad.");
    EXPECT_EQ(ArgumentsOf("wordpad"), QStringList{"RegistrationForm"});
}

TEST_F(WizardSendPage, ViewWithoutAnyViewerAndCancelRemovesTheForm) {
    OpenAtSendPage();
    Click(Button("id2083"));
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].caption, "trying to open ...");
    EXPECT_EQ(boxes.shown[0].text, "FAIL RegistrationForm");
    EXPECT_EQ(boxes.shown[1].caption, "ERROR");
    EXPECT_EQ(boxes.shown[1].text, "Unable to find a program to view registration form.");
    EXPECT_EQ(page->statusText(), "FAILURE: Unable to view registration form");
    EXPECT_TRUE(QFile::exists("RegistrationForm"));
    // The form was written, so the wizard now offers only Bye!
    EXPECT_EQ(wizard->button(QWizard::FinishButton)->text(), "Bye!");

    // However the wizard ends, the form with the card number does not stay behind.
    wizard->close();
    Settle();
    EXPECT_FALSE(wizard->isVisible());
    wizard.reset();
    EXPECT_FALSE(QFile::exists("RegistrationForm"));
}

TEST_F(WizardSendPage, ViewIntoAnUnwritableFolderStillTriesTheViewer) {
    OpenAtSendPage();
    FakeProgram("notepad.exe");
    QDir().mkdir("RegistrationForm");  // a folder where the file would go
    Click(Button("id2083"));
    ASSERT_GE(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "FAILURE");
    EXPECT_EQ(boxes.shown[0].text, "FAILED to view order form");
    EXPECT_EQ(page->statusText(), "Registration form was sent to notepad.");
    QDir().rmdir("RegistrationForm");
}

// The current folder may be shared with others: View replaces only its own
// order form, refuses a planted link, and Bye! removes only what View wrote.
TEST_F(WizardSendPage, ViewNeverWritesThroughAPlantedLink) {
    OpenAtSendPage();
    FakeProgram("notepad.exe");
    const QString form = QDir::current().absoluteFilePath("RegistrationForm");
    const std::string target = dir.file("someone-elses.txt");
    regtest::WriteFile(target, "theirs");
    const std::string expected = OrderFormText(setup.record(), setup.data.free_registration);
    struct Row {
        const char* name;
        std::function<void()> plant;
        bool written;
    };
    const Row rows[] = {
        {"our own old form, readable by all",
         [&] {
             regtest::WriteFile(form.toStdString(), "stale");
             ASSERT_EQ(::chmod(form.toLocal8Bit().constData(), 0644), 0);
         },
         true},
        {"link to another file", [&] { ASSERT_TRUE(QFile::link(QString::fromStdString(target), form)); }, false},
        {"link to nowhere", [&] { ASSERT_TRUE(QFile::link(QString::fromStdString(dir.file("made-through-link")), form)); },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(form);
        row.plant();
        boxes.shown.clear();
        Click(Button("id2083"));
        EXPECT_EQ(page->statusText(), "Registration form was sent to notepad.");
        if (row.written) {
            EXPECT_TRUE(boxes.shown.empty());
            EXPECT_FALSE(QFileInfo(form).isSymLink());
            EXPECT_EQ(regtest::ReadFile(form.toStdString()), expected);
            struct stat st {};
            ASSERT_EQ(::stat(form.toLocal8Bit().constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        } else {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].caption, "FAILURE");
            EXPECT_EQ(boxes.shown[0].text, "FAILED to view order form");
            EXPECT_TRUE(QFileInfo(form).isSymLink());
        }
        EXPECT_EQ(regtest::ReadFile(target), "theirs");
        EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("made-through-link"))));
    }

    // View writes the form; then its name is turned into a link: Bye! leaves
    // the link and what it points to alone.
    QFile::remove(form);
    Click(Button("id2083"));
    ASSERT_EQ(regtest::ReadFile(form.toStdString()), expected);
    QFile::remove(form);
    ASSERT_TRUE(QFile::link(QString::fromStdString(target), form));
    ASSERT_EQ(wizard->button(QWizard::FinishButton)->text(), "Bye!");
    Click(*wizard, QWizard::FinishButton);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_TRUE(QFileInfo(form).isSymLink());
    EXPECT_EQ(regtest::ReadFile(target), "theirs");
}

// Another user's "RegistrationForm" in a shared folder, writable by all: View
// leaves it alone. The superuser may write anywhere, so View runs as an
// ordinary user here.
TEST_F(WizardSendPage, ViewNeverWritesIntoAnotherUsersFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
    constexpr uid_t kOrdinaryUser = 65534;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);  // shared, like /tmp
    const std::string form = dir.file("RegistrationForm");
    regtest::WriteFile(form, "theirs");
    ASSERT_EQ(::chmod(form.c_str(), 0666), 0);
    OpenAtSendPage();

    ASSERT_EQ(::seteuid(kOrdinaryUser), 0);
    Click(Button("id2083"));
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_GE(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "FAILURE");
    EXPECT_EQ(boxes.shown[0].text, "FAILED to view order form");
    EXPECT_EQ(regtest::ReadFile(form), "theirs");
    struct stat st {};
    ASSERT_EQ(::lstat(form.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);

    // Finishing removes nothing View did not write.
    ASSERT_TRUE(Usable(*wizard, QWizard::FinishButton));
    Click(*wizard, QWizard::FinishButton);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(regtest::ReadFile(form), "theirs");
}

TEST_F(WizardSendPage, SaveWritesTheChosenFile) {
    OpenAtSendPage();
    std::vector<SaveFileRequest> asked;
    QString answer = QString::fromStdString(dir.file("saved.txt"));
    SetSaveFileHook([&](const SaveFileRequest& request) -> std::optional<QString> {
        asked.push_back(request);
        if (answer.isEmpty()) return std::nullopt;
        return answer;
    });

    // Cancelled: nothing changes but the status.
    const QString saved = answer;
    answer.clear();
    Click(Button("id2084"));
    EXPECT_EQ(page->statusText(), "Registration save was cancelled.");
    EXPECT_EQ(wizard->wizardButtons(), PSWIZB_BACK | PSWIZB_DISABLEDFINISH);

    // Into a folder that does not exist.
    answer = QString::fromStdString(dir.file("no/such/folder/x.txt"));
    Click(Button("id2084"));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "FAILURE");
    EXPECT_EQ(boxes.shown[0].text, "FAILED to save order form");
    EXPECT_EQ(page->statusText(), "FAILURE: Registration was note saved.");
    EXPECT_TRUE(Usable(*wizard, QWizard::BackButton));
    EXPECT_TRUE(Usable(*wizard, QWizard::FinishButton));

    answer = saved;
    Click(Button("id2084"));
    EXPECT_EQ(page->statusText(), "Registration was saved to file.");
    EXPECT_EQ(regtest::ReadFile(saved.toStdString()), OrderFormText(setup.record(), setup.data.free_registration));
    EXPECT_EQ(wizard->button(QWizard::FinishButton)->text(), "Bye!");

    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].filters, (QStringList{"Text Files (*.txt)", "All Files (*.*)"}));
    EXPECT_EQ(asked[0].initialFileName, "registration.txt");
    EXPECT_EQ(asked[0].owner, page);
}

TEST_F(WizardSendPage, SaveThroughTheRealFileDialog) {
    OpenAtSendPage();
    const QString target = QString::fromStdString(dir.file("chosen.txt"));
    QStringList filters;
    QString offered;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        offered = dialog->findChild<QLineEdit*>("fileNameEdit") ? dialog->findChild<QLineEdit*>("fileNameEdit")->text() : QString();
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        dialog->selectFile(target);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    Click(Button("id2084"));
    EXPECT_EQ(filters, (QStringList{"Text Files (*.txt)", "All Files (*.*)"}));
    EXPECT_EQ(offered, "registration.txt");
    EXPECT_EQ(page->statusText(), "Registration was saved to file.");
    EXPECT_TRUE(QFile::exists(target));
}

TEST_F(WizardSendPage, BrowseWebOpensTheAddress) {
    struct Case {
        const char* web_site;
        const char* address;
    };
    const Case cases[] = {
        {"HTTP://Example.COM/Page", "http://Example.COM/Page"},
        {"HTML://www.acme.example", "www.acme.example"},
        {"www.acme.example; rm -rf ~", "www.acme.example; rm -rf ~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.web_site);
        wizard.reset();
        setup.Renew(0, '1');
        setup.record().web_site = c.web_site;
        std::vector<std::string> opened;
        platform::SetDocumentOpener([&](const std::string& address) {
            opened.push_back(address);
            return true;
        });
        OpenAtSendPage();
        ASSERT_TRUE(Button("id2086")->isVisible());
        EXPECT_EQ(Button("id2086")->text(), "&Browse Web");
        EXPECT_TRUE(page->findChild<QLabel*>("id1021")->isVisible());
        Click(Button("id2086"));
        EXPECT_EQ(opened, std::vector<std::string>{c.address});
        EXPECT_EQ(page->statusText(), "Web site sent to browser.");
    }
}

TEST_F(WizardSendPage, BrowseWebUsesARegisteredBrowserWithTheAddressAsOneArgument) {
    const QString browser = FakeProgram("iexplore");
    registry.store->SetString(platform::HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE", "",
                              browser.toStdString());
    setup.record().web_site = "WWW.acme.example/a b";
    OpenAtSendPage();
    Click(Button("id2086"));
    EXPECT_EQ(page->statusText(), "Web site sent to browser.");
    EXPECT_EQ(ArgumentsOf("iexplore"), QStringList{"www.acme.example/a b"});
}

TEST_F(WizardSendPage, BrowseWebWithoutABrowser) {
    setup.record().web_site = "www.acme.example";
    platform::SetDocumentOpener([](const std::string&) { return false; });
    OpenAtSendPage();
    Click(Button("id2086"));
    EXPECT_EQ(page->statusText(), "- ERROR: Failed to find a web browser -");
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
