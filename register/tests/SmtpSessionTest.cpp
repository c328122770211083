// The SMTP session and its worker against a scripted server on 127.0.0.1.

#include "SmtpRecordingPage.h"
#include "SmtpTestServer.h"

#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "register/transport/SendRegistrationThread.h"
#include "register/transport/SmtpSession.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace reg;

namespace {

// Waits without polling anything.
void QuietWait(int ms) { poll(nullptr, 0, ms); }

const std::string kKey = kBuiltInCipherKey;
const std::string kFailureRefused = std::string(kFailurePrefix) + std::string(kCodeRefused);
const std::string kFailureConnect = std::string(kFailurePrefix) + std::string(kCodeConnect);
const std::string kFailureNotSmtp = std::string(kFailurePrefix) + std::string(kCodeNotSmtp);
const std::string kMessageId = "<20261213080000.00112233445566ff@example.org>";

std::unique_ptr<RegistrationRecord> MakeRecord()
{
    auto record = std::make_unique<RegistrationRecord>();
    record->mail_server = "127.0.0.1";
    record->user_name = "Ada Lovelace";
    record->user_email = "ada@example.org";
    record->user_address1 = "12 Analytical Row";
    record->user_city_state_zip = "London";
    record->user_day_phone = "555-0100";
    record->card_type = "VISA";
    record->card_number = "4111111111111111";
    record->card_expiry = "12/29";
    record->card_name = "A LOVELACE";
    record->company = "Vendor Ltd";
    record->product = "Scrivel";
    record->version = "3.5";
    record->contact = "Sales Desk";
    record->recipient_email = "registrations@vendor.example";
    record->answer_heard = "A friend";
    return record;
}

std::string Commands(const std::string& helo_host, const std::string& from, const std::string& to)
{
    return "HELO " + helo_host + "\r\nMAIL FROM:<" + from + ">\r\nRCPT TO:<" + to + ">\r\nDATA\r\n";
}

std::string MessageText(const RegistrationRecord& record)
{
    return BuildRegistrationMessage(record, 0, kKey.c_str()).Text();
}

class SmtpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OverrideSmtpService(SmtpServiceOverride{true, server.Port()});
        // The mail is compared byte for byte, its identifier included.
        OverrideMessageId(kMessageId);
    }
    void TearDown() override
    {
        SetCurrentSession(nullptr);
        OverrideSmtpService(std::nullopt);
        OverrideMessageId(std::nullopt);
        OverrideReplyTimeout(std::nullopt);
        OverrideEndOfDataTimeout(std::nullopt);
    }

    // Runs one send until the worker ends by itself; returns its exit code.
    int Send()
    {
        SendWorker worker;
        worker.Start(page, *record, 0, kKey);
        EXPECT_TRUE(worker.Wait(30000));
        return worker.ExitCode();
    }

    ScriptedSmtpServer server;
    RecordingPage page;
    std::unique_ptr<RegistrationRecord> record = MakeRecord();
};

TEST_F(SmtpTest, SuccessfulConversationIsReceivedByteForByte)
{
    server.Envelope().DataAndQuit();
    server.Start();

    EXPECT_EQ(Send(), 1);
    EXPECT_EQ(page.Messages(), std::vector<int>{UM_SEND_DONE});
    EXPECT_EQ(page.Statuses(),
              (std::vector<std::string>{std::string(kStatusInitializing), std::string(kStatusConnecting),
                                        std::string(kStatusSending)}));
    // The page put the bar at 10 when the send started.
    EXPECT_EQ(page.Positions(), (std::vector<int>{20, 30, 40, 50, 60, 70, 80}));
    EXPECT_EQ(page.Beeps(), 0);

    // The worker leaves the mail open; the page ends it.
    ASSERT_NE(CurrentSession(), nullptr);
    EXPECT_FALSE(server.ClientClosed());
    FinishSession();
    EXPECT_EQ(CurrentSession(), nullptr);
    ASSERT_TRUE(server.WaitClientClosed(10000));

    EXPECT_EQ(server.Received(), Commands("127.0.0.1", "ada@example.org", "registrations@vendor.example") +
                                     MessageText(*record) + "\r\n.\r\nQUIT\r\n");
    EXPECT_NE(MessageText(*record).find("\r\nMessage-ID: " + kMessageId + "\r\n"), std::string::npos);
    EXPECT_FALSE(server.SpokeOutOfTurn());
}

// A refusal at each step of the conversation.
struct RefusalCase {
    const char* name;
    int refused_step;  // 0 greeting, 1 HELO, 2 MAIL FROM, 3 RCPT TO, 4 DATA, 5 end of data
    const char* last_command;  // the last thing the server received
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SmtpRefusalTest : public SmtpTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SmtpRefusalTest, RefusalShowsE0101AndLeavesTheSessionOpen)
{
    const RefusalCase& c = GetParam();
    const char* refusal = "550 no thanks\r\n";
    std::vector<std::string> replies = {"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n",
                                        "354 go on\r\n", "250 queued\r\n"};
    // The greeting's refusal is a 421, the usual "service not available".
    replies[c.refused_step] = c.refused_step == 0 ? "421 busy, try later\r\n" : refusal;
    server.Reply(replies[0]);
    for (int step = 1; step <= 4 && step <= c.refused_step; ++step)
        server.ExpectLine().Reply(replies[step]);
    if (c.refused_step == 5)
        server.ExpectData().Reply(replies[5]);
    server.Start();

    const int exit_code = Send();
    EXPECT_EQ(exit_code, c.refused_step == 5 ? 1 : 0);
    MailEnd end = MailEnd::Accepted;
    if (c.refused_step == 5) {
        EXPECT_EQ(page.Messages(), std::vector<int>{UM_SEND_DONE});
        end = FinishSession();
    } else {
        // The worker ends silently: the page keeps sending until the user cancels.
        EXPECT_TRUE(page.Messages().empty());
    }
    EXPECT_EQ(page.LastStatus(), kFailureRefused);
    EXPECT_FALSE(server.SpokeOutOfTurn());

    if (c.refused_step == 5) {
        // A mail the server refused is not sent: no QUIT, and the session is closed and gone.
        EXPECT_EQ(end, MailEnd::Refused);
        EXPECT_EQ(CurrentSession(), nullptr);
        ASSERT_TRUE(server.WaitClientClosed(10000));
        EXPECT_TRUE(server.Received().ends_with(c.last_command)) << server.Received();
        EXPECT_EQ(server.Received().find("QUIT"), std::string::npos);
        return;
    }
    ASSERT_NE(CurrentSession(), nullptr);
    EXPECT_GE(CurrentSession()->socket, 0);
    EXPECT_FALSE(server.ClientClosed());
    const std::string received = server.Received();
    EXPECT_TRUE(received.ends_with(c.last_command)) << received;
    // A refused greeting gets nothing at all: no HELO, nothing of the mail.
    if (c.refused_step == 0) {
        EXPECT_EQ(received, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, SmtpRefusalTest,
    ::testing::Values(RefusalCase{"Greeting", 0, ""}, RefusalCase{"Helo", 1, "HELO 127.0.0.1\r\n"},
                      RefusalCase{"MailFrom", 2, "MAIL FROM:<ada@example.org>\r\n"},
                      RefusalCase{"RcptTo", 3, "RCPT TO:<registrations@vendor.example>\r\n"},
                      RefusalCase{"Data", 4, "DATA\r\n"}, RefusalCase{"EndOfData", 5, "\r\n.\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmtpTest, FailedFirstConnectRetriesWithTheFallbackHost)
{
    // Nothing listens on 127.0.0.2 at the server's port, so the first connect is refused.
    record->mail_server = "127.0.0.2";
    server.Envelope().DataAndQuit();
    server.Start();

    EXPECT_EQ(Send(), 1);
    EXPECT_EQ(record->mail_server, kFallbackMailHost);
    EXPECT_EQ(page.Statuses(),
              (std::vector<std::string>{std::string(kStatusInitializing), std::string(kStatusConnecting),
                                        std::string(kStatusErrorOnConnect), kFailureConnect,
                                        std::string(kStatusFirstAttemptFailed), std::string(kStatusSending)}));
    EXPECT_EQ(page.Positions(), (std::vector<int>{20, 30, 40, 0, 10, 20, 30, 40, 50, 60, 70}));
    EXPECT_EQ(page.Beeps(), 0);
    FinishSession();
    ASSERT_TRUE(server.WaitClientClosed(10000));
    EXPECT_TRUE(server.Received().starts_with("HELO localhost\r\n"));
}

TEST_F(SmtpTest, RetryThatFailsToConnectReportsE0005)
{
    // Neither the named host nor the fallback answers on this port.
    OverrideSmtpService(SmtpServiceOverride{true, 1});
    record->mail_server = "127.0.0.2";
    EXPECT_EQ(Send(), 0);
    EXPECT_EQ(page.LastStatus(), kStatusCouldNotConnect);
    EXPECT_EQ(page.Messages(), std::vector<int>{UM_SEND_FAILED});
    EXPECT_EQ(page.Beeps(), 0);
    EXPECT_EQ(CurrentSession(), nullptr);
}

// Set-up failures: no retry, a beep, UM_SEND_FAILED, and the session is gone.
TEST_F(SmtpTest, SetUpFailuresBeepAndReportFailed)
{
    struct Case {
        const char* mail_server;
        bool service_known;
        std::string_view status;
    };
    for (const Case& c : {Case{"no-such-host.invalid", true, kStatusNoHost}, Case{"", true, kStatusNoHost},
                          Case{"127.0.0.1", false, kStatusServiceFailed}}) {
        SCOPED_TRACE(c.mail_server);
        RecordingPage fresh;
        record->mail_server = c.mail_server;
        OverrideSmtpService(SmtpServiceOverride{c.service_known, server.Port()});
        EXPECT_EQ(SendRegistrationThread(fresh, *record, 0, kKey), 0);
        EXPECT_EQ(fresh.Statuses(), (std::vector<std::string>{std::string(kStatusInitializing), std::string(c.status)}));
        EXPECT_EQ(fresh.Beeps(), 1);
        EXPECT_EQ(fresh.Messages(), std::vector<int>{UM_SEND_FAILED});
        EXPECT_EQ(CurrentSession(), nullptr);
        EXPECT_EQ(record->mail_server, c.mail_server);  // the fallback is not tried
    }
    server.Start();
    EXPECT_TRUE(server.Received().empty());
}

TEST_F(SmtpTest, SocketThatCannotBeCreatedShowsE2000ThenE0018)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A first run that fails its look-up makes the same page calls while descriptors can
        // still be made (the sanitizers need some the first time they check a call).
        RecordingPage warm_up;
        auto unresolved = MakeRecord();
        unresolved->mail_server = "no-such-host.invalid";
        SendRegistrationThread(warm_up, *unresolved, 0, kKey);
        // No descriptor can be made in here, so the socket cannot be created.
        const rlimit none{0, 0};
        setrlimit(RLIMIT_NOFILE, &none);
        RecordingPage child_page;
        SendRegistrationThread(child_page, *record, 0, kKey);
        std::string report;
        for (const std::string& status : child_page.Statuses())
            report += status + "|";
        report += "beeps=" + std::to_string(child_page.Beeps());
        for (int message : child_page.Messages())
            report += " message=" + std::to_string(message);
        [[maybe_unused]] ssize_t ignored = write(out[1], report.data(), report.size());
        _exit(0);
    }
    close(out[1]);
    std::string report;
    char buffer[1024];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(report, std::string(kStatusInitializing) + "|" + std::string(kStatusSocketFailed) + "|" +
                          std::string(kFailurePrefix) + std::string(kCodeDisconnect) + "|beeps=1 message=" +
                          std::to_string(UM_SEND_FAILED));
}

// The envelope commands with their cuts and substitutes.
TEST_F(SmtpTest, EnvelopeCommandsCutTheirValues)
{
    struct Case {
        const char* name;
        std::string email;
        std::string recipient;
        std::string expected;  // everything the server receives before the data
    };
    const std::string long_email = std::string(250, 'e');
    const std::string rcpt246 = std::string(240, 'r') + "@x.org";
    const std::vector<Case> cases = {
        // No address is the null reverse path.
        {"empty sender", "", "to@vendor.example",
         "HELO 127.0.0.1\r\nMAIL FROM:<>\r\nRCPT TO:<to@vendor.example>\r\nDATA\r\n"},
        {"long sender", long_email, "to@vendor.example", Commands("127.0.0.1", std::string(245, 'e'), "to@vendor.example")},
        {"recipient of 246", "a@b.org", rcpt246, Commands("127.0.0.1", "a@b.org", rcpt246)},
        // The record keeps typed line breaks as blanks: each value stays one
        // line, so the server still sees exactly four commands.
        {"line breaks", "a@b.org\r\nRCPT TO:<spy@evil.example>", "to@vendor.example\nDATA",
         Commands("127.0.0.1", "a@b.org RCPT TO:<spy@evil.example>", "to@vendor.example DATA")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer peer;
        peer.Envelope().DataAndQuit();
        peer.Start();
        OverrideSmtpService(SmtpServiceOverride{true, peer.Port()});
        RecordingPage fresh;
        record->user_email = c.email;
        record->recipient_email = c.recipient;
        EXPECT_EQ(SendRegistrationThread(fresh, *record, 0, kKey), 1);
        FinishSession();
        ASSERT_TRUE(peer.WaitClientClosed(10000));
        EXPECT_TRUE(peer.Received().starts_with(c.expected)) << peer.Received().substr(0, 400);
    }
    server.Start();
}

TEST_F(SmtpTest, RecipientOf247CharactersStopsBeforeRcpt)
{
    record->recipient_email = std::string(241, 'r') + "@x.org";
    server.Reply(ScriptedSmtpServer::kGreeting).ExpectLine().Reply("250 hi\r\n").ExpectLine().Reply("250 ok\r\n");
    server.Start();
    EXPECT_EQ(Send(), 0);
    EXPECT_EQ(page.LastStatus(), kStatusRcptFailed);
    EXPECT_TRUE(page.Messages().empty());
    ASSERT_NE(CurrentSession(), nullptr);
    EXPECT_GE(CurrentSession()->socket, 0);
    EXPECT_EQ(server.Received(), "HELO 127.0.0.1\r\nMAIL FROM:<ada@example.org>\r\n");
}

// Every reply is read whole before the next command goes out, however the server writes
// it: line by line with pauses, split by a long pause, a byte at a time, or longer than
// one receive. The server never hears a command before its reply, and the mail is sent.
TEST(SmtpWholeReplies, EveryReplyIsReadWholeBeforeTheNextCommand)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedSmtpServer&)> script;
    };
    const std::string long_line = "250-" + std::string(400, 'x') + "\r\n";
    const std::vector<Case> cases = {
        {"greeting a line at a time",
         [](auto& s) {
             s.ReplyInPieces({"220-mx.example ESMTP\r\n", "220-no unsolicited mail\r\n", "220 ready\r\n"}, 300);
             s.ExpectLine().Reply("250 hi\r\n").ExpectLine().Reply("250 ok\r\n").ExpectLine().Reply("250 ok\r\n");
             s.ExpectLine().Reply("354 go\r\n").DataAndQuit();
         }},
        {"greeting split by a long pause",
         [](auto& s) {
             s.ReplyInPieces({"220-mx.example ESMTP, one moment\r\n", "220 ready\r\n"}, 2500);
             s.ExpectLine().Reply("250 hi\r\n").ExpectLine().Reply("250 ok\r\n").ExpectLine().Reply("250 ok\r\n");
             s.ExpectLine().Reply("354 go\r\n").DataAndQuit();
         }},
        {"every reply a byte at a time",
         [](auto& s) {
             s.ReplyInPieces(ScriptedSmtpServer::Bytes("220-mx.example\r\n220 ready\r\n"), 5);
             for (const char* reply : {"250-mx.example\r\n250 SIZE 1000\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n"})
                 s.ExpectLine().ReplyInPieces(ScriptedSmtpServer::Bytes(reply), 5);
             s.ExpectData().ReplyInPieces(ScriptedSmtpServer::Bytes("250-queued\r\n250 as 1A\r\n"), 5);
             s.ExpectLine().Reply("221 bye\r\n");
         }},
        {"reply longer than one receive",
         [&](auto& s) {
             s.Reply(ScriptedSmtpServer::kGreeting);
             s.ExpectLine().Reply(long_line + long_line + "250 last\r\n");
             s.ExpectLine().Reply("250 ok\r\n").ExpectLine().Reply("250 ok\r\n");
             s.ExpectLine().Reply("354 go\r\n").DataAndQuit();
         }},
    };
    OverrideMessageId(kMessageId);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer server;
        c.script(server);
        server.Start();
        OverrideSmtpService(SmtpServiceOverride{true, server.Port()});
        RecordingPage page;
        auto record = MakeRecord();
        EXPECT_EQ(SendRegistrationThread(page, *record, 0, kKey), 1);
        EXPECT_EQ(page.Messages(), std::vector<int>{UM_SEND_DONE});
        EXPECT_EQ(page.LastStatus(), kStatusSending);
        EXPECT_EQ(FinishSession(), MailEnd::Accepted);
        ASSERT_TRUE(server.WaitClientClosed(20000));
        EXPECT_EQ(server.Received(), Commands("127.0.0.1", "ada@example.org", "registrations@vendor.example") +
                                         MessageText(*record) + "\r\n.\r\nQUIT\r\n");
        EXPECT_FALSE(server.SpokeOutOfTurn());
    }
    OverrideMessageId(std::nullopt);
    OverrideSmtpService(std::nullopt);
}

// A peer that is no mail server gets nothing: no HELO, no envelope, no personal data.
TEST(SmtpWholeReplies, NoMailServerGetsNothingOfTheMail)
{
    struct Case {
        const char* name;
        std::string greeting;
    };
    const std::vector<Case> cases = {
        {"talks before its greeting", "hello, anybody there?\r\n" + std::string(ScriptedSmtpServer::kGreeting)},
        {"says more than its greeting", std::string(ScriptedSmtpServer::kGreeting) + "250 unasked\r\n"},
        {"greets with another code", "250 mx.example\r\n"},
        {"greets with 1xx", "120 wait\r\n"},
        {"binary bytes", std::string("\x7f" "ELF\x02\x01\x01\x00 junk\r\n", 16)},
        {"1 MB greeting", "220 " + std::string(1 << 20, 'g') + "\r\n"},
        {"a line without its end", "220 ready"},
    };
    OverrideReplyTimeout(1500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer server;
        server.Reply(c.greeting).Stall();
        server.Start();
        OverrideSmtpService(SmtpServiceOverride{true, server.Port()});
        RecordingPage page;
        auto record = MakeRecord();
        EXPECT_EQ(SendRegistrationThread(page, *record, 0, kKey), 0);
        EXPECT_EQ(page.LastStatus(), kFailureNotSmtp);
        EXPECT_EQ(page.Messages(), std::vector<int>{UM_SEND_FAILED});
        EXPECT_EQ(CurrentSession(), nullptr);
        server.Release();
        ASSERT_TRUE(server.WaitClientClosed(10000));
        EXPECT_EQ(server.Received(), "");
    }
    OverrideReplyTimeout(std::nullopt);
    OverrideSmtpService(std::nullopt);
}

// Each envelope reply is judged by its whole code: a reply that no mail server gives in
// that place ends the send as "not a mail server", a 4xx or 5xx as a refusal.
TEST_F(SmtpTest, EnvelopeRepliesAreJudgedByTheirCode)
{
    struct Case {
        const char* name;
        const char* helo;
        const char* data;
        std::string status;
        std::vector<int> messages;
    };
    const std::vector<Case> cases = {
        {"HELO answered 354", "354 go ahead\r\n", "354 go\r\n", kFailureNotSmtp, {UM_SEND_FAILED}},
        {"DATA answered 250", "250 hi\r\n", "250 ok\r\n", kFailureNotSmtp, {UM_SEND_FAILED}},
        {"DATA answered 554", "250 hi\r\n", "554 no\r\n", kFailureRefused, {}},
        {"HELO multi-line ending in 502", "250-hi\r\n502 not that\r\n", "354 go\r\n", kFailureRefused, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer peer;
        peer.Envelope(c.helo, "250 ok\r\n", "250 ok\r\n", c.data).Stall();
        peer.Start();
        OverrideSmtpService(SmtpServiceOverride{true, peer.Port()});
        RecordingPage fresh;
        EXPECT_EQ(SendRegistrationThread(fresh, *record, 0, kKey), 0);
        EXPECT_EQ(fresh.LastStatus(), c.status);
        EXPECT_EQ(fresh.Messages(), c.messages);
        EXPECT_EQ(peer.Received().find("Ada Lovelace"), std::string::npos);
        SetCurrentSession(nullptr);
        peer.Release();
    }
    server.Start();
}

// A worker stopped while it waits for the reply to DATA: the end of the cancelled mail
// hears that reply out before its void line goes, so nothing reaches the server early.
TEST_F(SmtpTest, CancelBeforeTheReplyToDataWaitsForItBeforeTheVoidLine)
{
    server.Reply(ScriptedSmtpServer::kGreeting)
        .ExpectLine().Reply("250 hi\r\n")
        .ExpectLine().Reply("250 ok\r\n")
        .ExpectLine().Reply("250 ok\r\n")
        .ExpectLine().Stall().Reply("354 go\r\n")
        .DataAndQuit();
    server.Start();

    SendWorker worker;
    worker.Start(page, *record, 0, kKey);
    ASSERT_TRUE(server.WaitStalled(10000));
    ASSERT_TRUE(worker.Stop());
    std::unique_ptr<SmtpSession> session = TakeCurrentSession();
    ASSERT_NE(session, nullptr);
    SessionFinisher closing;
    closing.Start(std::move(session), true, {});
    // Given time, it still says nothing while the reply is out.
    QuietWait(300);
    EXPECT_TRUE(server.Received().ends_with("DATA\r\n")) << server.Received();
    server.Release();
    ASSERT_TRUE(server.WaitClientClosed(10000));
    EXPECT_TRUE(server.Received().ends_with("DATA\r\n" + std::string(kVoidLine) + "\r\n.\r\nQUIT\r\n"))
        << server.Received();
    EXPECT_FALSE(server.SpokeOutOfTurn());
}

TEST_F(SmtpTest, ServerThatClosesDuringTheDataDoesNotEndTheProgram)
{
    server.Envelope().CloseConnection();
    server.Start();

    // The data sends fail unseen; the worker still finishes its steps.
    EXPECT_EQ(Send(), 1);
    EXPECT_EQ(page.Messages(), std::vector<int>{UM_SEND_DONE});
    // Nothing can answer the end of the data: the mail was not sent, and the session goes.
    EXPECT_EQ(FinishSession(), MailEnd::Closed);
    EXPECT_EQ(page.LastStatus(), std::string(kFailurePrefix) + std::string(kCodeClosed));
    EXPECT_EQ(CurrentSession(), nullptr);
}

// How the end of the mail is answered, by mail servers and by peers that are none. Only a
// last reply line of 2xx means the server took the mail.
TEST(SmtpEndOfData, OnlyAWholeSuccessReplyMeansSent)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedSmtpServer&)> script;
        MailEnd end;
        std::string_view code;  // the failure text's code, none when accepted
    };
    const std::string kLong(300, 'x');
    const std::vector<Case> cases = {
        {"250", [](auto& s) { s.Envelope().DataAndQuit("250 queued\r\n"); }, MailEnd::Accepted, {}},
        {"multi-line 250", [](auto& s) { s.Envelope().DataAndQuit("250-queued\r\n250 as 12AB\r\n"); },
         MailEnd::Accepted, {}},
        {"250 in pieces, bare LF",
         [](auto& s) { s.Envelope().ExpectData().ReplyInPieces({"25", "0 ok\n"}, 50).ExpectLine().Reply("221 bye\n"); },
         MailEnd::Accepted, {}},
        {"550", [](auto& s) { s.Envelope().DataAndQuit("550 5.7.1 rejected\r\n"); }, MailEnd::Refused, kCodeRefused},
        {"451", [](auto& s) { s.Envelope().DataAndQuit("451 try later\r\n"); }, MailEnd::Refused, kCodeRefused},
        {"250- then 554", [](auto& s) { s.Envelope().DataAndQuit("250-fine so far\r\n554 no\r\n"); },
         MailEnd::Refused, kCodeRefused},
        {"never", [](auto& s) { s.Envelope().ExpectData().Stall(); }, MailEnd::NoAnswer, kCodeNoAnswer},
        {"closed at the marker", [](auto& s) { s.Envelope().ExpectData().CloseConnection(); }, MailEnd::Closed,
         kCodeClosed},
        {"no line end", [](auto& s) { s.Envelope().ExpectData().Reply("250 ok").Stall(); }, MailEnd::NotSmtp,
         kCodeNotSmtp},
        {"endless 250- lines", [](auto& s) { s.Envelope().ExpectData().Flood("250-more\r\n"); }, MailEnd::NotSmtp,
         kCodeNotSmtp},
        {"over-long line", [&](auto& s) { s.Envelope().ExpectData().Reply("250 " + kLong + kLong + "\r\n"); },
         MailEnd::NotSmtp, kCodeNotSmtp},
        {"garbage bytes",
         [](auto& s) { s.Envelope().ExpectData().Reply(std::string("\x7f" "ELF\x02\x01\x01\x00 junk\r\n", 16)); },
         MailEnd::NotSmtp, kCodeNotSmtp},
        {"354", [](auto& s) { s.Envelope().DataAndQuit("354 again\r\n"); }, MailEnd::NotSmtp, kCodeNotSmtp},
        {"250 and more", [](auto& s) { s.Envelope().DataAndQuit("250 ok\r\n250 unasked\r\n"); }, MailEnd::NotSmtp,
         kCodeNotSmtp},
        // Later than any envelope reply may come, within the end-of-data limit.
        {"250 after a long while",
         [](auto& s) { s.Envelope().ExpectData().ReplyInPieces({"", "250 queued at last\r\n"}, 2500).ExpectLine().Reply("221 bye\r\n"); },
         MailEnd::Accepted, {}},
    };
    static_assert(kEndOfDataTimeoutMs == 10 * 60 * 1000);
    EXPECT_EQ(EndOfDataTimeoutMs(), 600000);
    EXPECT_EQ(ReplyTimeoutMs(), 60000);
    OverrideReplyTimeout(1000);
    OverrideEndOfDataTimeout(6000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer server;
        c.script(server);
        server.Start();
        OverrideSmtpService(SmtpServiceOverride{true, server.Port()});
        // The envelope and a short mail as the worker sends them, without its closing pause.
        RecordingPage page;
        std::unique_ptr<SmtpSession> session = OpenSession(page, "127.0.0.1");
        ASSERT_EQ(session->status, SESSION_OK);
        ASSERT_EQ(ConnectSession(*session), 1);
        for (const char* command : {"HELO 127.0.0.1\r\n", "MAIL FROM:<a@b.org>\r\n", "RCPT TO:<c@d.org>\r\n", "DATA\r\n"}) {
            ASSERT_TRUE(SendCommand(*session, command));
            const bool data = std::string_view(command) == "DATA\r\n";
            ASSERT_EQ(ReadReply(*session, data ? ReplyWanted::GoAhead : ReplyWanted::Completion), 1) << command;
        }
        page.SetStatusText(kStatusSending);
        SendText(*session, "Subject: registration\r\n\r\nHello");
        SetCurrentSession(std::move(session));
        EXPECT_EQ(FinishSession(), c.end);
        EXPECT_EQ(CurrentSession(), nullptr);
        server.Release();  // a stalled peer reads on and sees the close
        ASSERT_TRUE(server.WaitClientClosed(10000));
        const std::string received = server.Received();
        EXPECT_EQ(received.find("QUIT") != std::string::npos, c.end == MailEnd::Accepted) << received.substr(0, 300);
        if (c.end == MailEnd::Accepted)
            EXPECT_EQ(page.LastStatus(), kStatusSending);
        else
            EXPECT_EQ(page.LastStatus(), std::string(kFailurePrefix) + std::string(c.code));
    }
    OverrideReplyTimeout(std::nullopt);
    OverrideEndOfDataTimeout(std::nullopt);
    OverrideSmtpService(std::nullopt);
}

TEST_F(SmtpTest, SpecialValuesCannotEndTheDataOrAddHeaders)
{
    record->answer_heard = ".";
    record->user_name = ".\r\nQUIT";
    record->contact = "Sales\r\nBcc: spy@evil.example";
    server.Envelope().DataAndQuit();
    server.Start();
    EXPECT_EQ(Send(), 1);
    FinishSession();
    ASSERT_TRUE(server.WaitClientClosed(10000));
    const std::string received = server.Received();
    const std::string data = received.substr(received.find("DATA\r\n") + 6);
    // The only end-of-data marker is the real one.
    EXPECT_EQ(data.find("\r\n.\r\n"), data.size() - 5 - 6);
    EXPECT_NE(data.find("\r\n..\r\n\r\n"), std::string::npos);
    // Typed line breaks became blanks: the values stay on their own rows.
    EXPECT_NE(data.find("\r\nName -------> . QUIT\r\n"), std::string::npos);
    EXPECT_NE(data.find("\r\nTO: Sales Bcc: spy@evil.example\r\n <registrations@vendor.example>\r\n"),
              std::string::npos);
    EXPECT_NE(data.find("\r\nATTN - Sales Bcc: spy@evil.example\r\n\r\n"), std::string::npos);
    // No line of the mail is a header or a command of the user's making.
    const std::string mail = data.substr(0, data.find("\r\n.\r\n") + 2);
    for (std::size_t at = 0; at < mail.size();) {
        const std::size_t end = mail.find("\r\n", at);
        const std::string line = mail.substr(at, end - at);
        EXPECT_FALSE(line.starts_with("Bcc:")) << line;
        EXPECT_FALSE(line.starts_with("QUIT")) << line;
        at = end == std::string::npos ? mail.size() : end + 2;
    }
}

TEST(SmtpStuffDots, DoublesADotThatBeginsALine)
{
    struct Case {
        std::string in;
        bool start;
        std::string out;
    };
    for (const Case& c : std::vector<Case>{{".\r\n", true, "..\r\n"},
                                           {"a.b\r\n.x\r\n", true, "a.b\r\n..x\r\n"},
                                           {".", false, "."},
                                           {"a\n.b", true, "a\n..b"},
                                           {"..\r\n", true, "...\r\n"}}) {
        bool start = c.start;
        EXPECT_EQ(StuffDots(c.in, start), c.out) << c.in;
    }
}

// Cancel: the worker stops wherever it waits and leaves the session to the page.
TEST_F(SmtpTest, CancelDuringTheBodyPutsTheVoidLineLastInTheData)
{
    server.Envelope().Stall().DataAndQuit();
    server.Start();

    SendWorker worker;
    worker.Start(page, *record, 0, kKey);
    ASSERT_TRUE(page.WaitForPosition(80));  // the card section is on its way
    ASSERT_TRUE(worker.Stop());
    EXPECT_EQ(worker.ExitCode(), SendWorker::kCancelledExitCode);
    const auto events_at_stop = page.Events().size();

    // The page's cancel, in its order: void line on the open session, then FinishSession.
    ASSERT_NE(CurrentSession(), nullptr);
    SendText(*CurrentSession(), kVoidLine);
    server.Release();
    FinishSession();
    ASSERT_TRUE(server.WaitClientClosed(10000));

    EXPECT_EQ(page.Events().size(), events_at_stop);
    EXPECT_TRUE(page.Messages().empty());
    const std::string received = server.Received();
    const std::string tail = std::string(kVoidLine) + "\r\n.\r\nQUIT\r\n";
    ASSERT_TRUE(received.ends_with(tail)) << received;
    const std::string prefix = Commands("127.0.0.1", "ada@example.org", "registrations@vendor.example");
    const std::string body = received.substr(prefix.size(), received.size() - prefix.size() - tail.size());
    EXPECT_TRUE(MessageText(*record).starts_with(body));
}

TEST_F(SmtpTest, CancelWhileWaitingForAReplyStopsAtOnce)
{
    server.Reply(ScriptedSmtpServer::kGreeting).ExpectLine().Stall().Reply("250 late\r\n");
    server.Start();

    SendWorker worker;
    worker.Start(page, *record, 0, kKey);
    ASSERT_TRUE(server.WaitStalled(10000));
    ASSERT_TRUE(page.WaitForPosition(60));
    ASSERT_TRUE(worker.Stop());
    const auto events_at_stop = page.Events().size();
    server.Release();

    EXPECT_EQ(page.Events().size(), events_at_stop);
    EXPECT_EQ(page.LastStatus(), kStatusConnecting);
    EXPECT_EQ(server.Received(), "HELO 127.0.0.1\r\n");
    EXPECT_NE(CurrentSession(), nullptr);
}

TEST_F(SmtpTest, CancelDuringAConnectThatNobodyAnswers)
{
    // A listener whose queue is full drops further connection requests unanswered.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(filler);
    }
    OverrideSmtpService(SmtpServiceOverride{true, ntohs(address.sin_port)});

    SendWorker worker;
    worker.Start(page, *record, 0, kKey);
    ASSERT_TRUE(page.WaitForPosition(40));  // about to connect
    ASSERT_TRUE(worker.Stop());
    EXPECT_EQ(worker.ExitCode(), SendWorker::kCancelledExitCode);
    EXPECT_EQ(page.LastStatus(), kStatusConnecting);  // no "Error on connect"
    EXPECT_TRUE(page.Messages().empty());

    for (int fd : fillers)
        close(fd);
    close(listener);
    server.Start();
}

}  // namespace
