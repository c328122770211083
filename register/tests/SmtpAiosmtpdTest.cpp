// A registration delivered to an independent SMTP server (Debian's aiosmtpd).

#include "SmtpAiosmtpdPeer.h"
#include "SmtpRecordingPage.h"

#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "register/transport/SendRegistrationThread.h"
#include "register/transport/SmtpSession.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace reg;
namespace fs = std::filesystem;

namespace {

std::string ReadWhenThere(const fs::path& file)
{
    // The peer writes the mail after it has answered the end of the data.
    for (int i = 0; i < 200 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // After at most about 10 seconds (200 waits of 50 ms) the file is read whether or not it
    // exists; a missing file gives an empty string, which the callers' checks then fail on.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits on CR LF only; a trailing piece without CR LF becomes a last line, while text ending in
// CR LF adds no empty line, so "a\r\nb" gives {"a", "b"} and "a\r\n" gives {"a"}.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

TEST(SmtpAiosmtpd, RegistrationArrivesLineForLine)
{
    // mkdtemp replaces the XXXXXX in place, so after the assertion pattern holds the name of the
    // created folder.
    std::string pattern = (fs::temp_directory_path() / "smtp-peer-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    {
        AiosmtpdPeer peer(folder);
        ASSERT_GT(peer.Port(), 0);
        // Points the send at the peer's port instead of the usual SMTP service.
        OverrideSmtpService(SmtpServiceOverride{true, static_cast<std::uint16_t>(peer.Port())});
        // A fixed Message-ID lets the message built below equal the one the worker sends.
        OverrideMessageId("<20261213080000.0123456789abcdef@example.org>");

        RegistrationRecord record;
        record.mail_server = "localhost";
        record.user_name = "Grace Hopper";
        record.user_email = "grace@example.org";
        record.user_address1 = ".";  // a line of its own that holds only a dot
        record.card_type = "VISA";
        record.card_number = "4111111111111111";
        record.card_expiry = "01/30";
        record.card_name = "G HOPPER";
        record.product = "Scrivel";
        record.version = "3.5";
        record.company = "Vendor Ltd";
        record.recipient_email = "registrations@vendor.example";
        // The dot values test dot doubling: the server must undo it for the received lines to
        // equal the built ones.
        record.answer_heard = ".";
        record.answer_os = ".hidden start";

        RecordingPage page;
        SendWorker worker;
        // Index 0 and the built-in key are passed to BuildRegistrationMessage below too, so both
        // sides build the same text.
        worker.Start(page, record, 0, kBuiltInCipherKey);
        ASSERT_TRUE(worker.Wait(30000));
        EXPECT_EQ(worker.ExitCode(), 1);
        EXPECT_EQ(page.Messages(), std::vector<int>{UM_SEND_DONE});
        // Ends the mail the worker left open and drops the current session.
        FinishSession();
        EXPECT_EQ(CurrentSession(), nullptr);
        EXPECT_EQ(page.LastStatus(), kStatusSending);

        const std::string mail = ReadWhenThere(folder / "mail-1.eml");
        const auto expected = Lines(BuildRegistrationMessage(record, 0, kBuiltInCipherKey).Text());
        auto received = Lines(mail);
        // The CR LF that opens the end-of-data marker ends one more, empty line.
        ASSERT_EQ(received.size(), expected.size() + 1) << mail;
        EXPECT_EQ(received.back(), "");
        received.pop_back();
        EXPECT_EQ(received, expected);
        // A line holding only a dot arrived as data, so the doubled dot did not end the mail
        // early.
        EXPECT_NE(std::find(received.begin(), received.end(), "."), received.end());

        std::ifstream envelope(folder / "envelope-1.txt");
        std::ostringstream text;
        text << envelope.rdbuf();
        // The sink writes one line per envelope step, with the bare addresses.
        EXPECT_EQ(text.str(), "HELO localhost\nFROM grace@example.org\nTO registrations@vendor.example\n");
        OverrideSmtpService(std::nullopt);
        OverrideMessageId(std::nullopt);
    }
    // Runs after the block has closed, so the peer's destructor has already stopped the process
    // writing into the folder.
    fs::remove_all(folder);
}

// A server that wants a domain in every sender refuses "<unknown>"; an empty e-mail field
// is the null reverse path, which it takes.
TEST(SmtpAiosmtpd, EmptyEmailIsTheNullReversePath)
{
    std::string pattern = (fs::temp_directory_path() / "smtp-peer-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    {
        AiosmtpdPeer peer(folder);
        ASSERT_GT(peer.Port(), 0);
        OverrideSmtpService(SmtpServiceOverride{true, static_cast<std::uint16_t>(peer.Port())});

        // The server is one that refuses the unqualified sender.
        RecordingPage probe_page;
        // A hand-driven session goes only as far as MAIL FROM; ReadReply returning 0 marks the
        // refusal.
        std::unique_ptr<SmtpSession> probe = OpenSession(probe_page, "localhost");
        ASSERT_EQ(ConnectSession(*probe), 1);
        ASSERT_TRUE(SendCommand(*probe, "HELO localhost\r\n"));
        ASSERT_EQ(ReadReply(*probe), 1);
        ASSERT_TRUE(SendCommand(*probe, "MAIL FROM:<unknown>\r\n"));
        EXPECT_EQ(ReadReply(*probe), 0);
        EXPECT_TRUE(probe->LastReply().starts_with("553")) << probe->LastReply();
        CloseSession(*probe);

        RegistrationRecord record;
        record.mail_server = "localhost";
        record.user_name = "Grace Hopper";
        record.recipient_email = "registrations@vendor.example";
        RecordingPage page;
        SendWorker worker;
        worker.Start(page, record, 1, kBuiltInCipherKey);
        ASSERT_TRUE(worker.Wait(30000));
        EXPECT_EQ(worker.ExitCode(), 1) << page.LastStatus();
        // Accepted means the end of the data got a success reply, so the peer stored a mail whose
        // envelope sender was the null path.
        EXPECT_EQ(FinishSession(), MailEnd::Accepted);
        const std::string mail = ReadWhenThere(folder / "mail-1.eml");
        // The headers still name the sender unknown; only the envelope's MAIL FROM is empty, as
        // the envelope file shows.
        EXPECT_TRUE(mail.starts_with("FROM: unknown\r\nREPLY-TO:<unknown>\r\n")) << mail;
        std::ifstream envelope(folder / "envelope-1.txt");
        std::ostringstream text;
        text << envelope.rdbuf();
        EXPECT_EQ(text.str(), "HELO localhost\nFROM <>\nTO registrations@vendor.example\n");
        // The override is process-wide, so it is cleared before later tests run.
        OverrideSmtpService(std::nullopt);
    }
    fs::remove_all(folder);
}

}  // namespace
