// One registration sent to a local SMTP server (aiosmtpd), from the start of the worker to
// UM_SEND_DONE, less the designed 1000 ms pause; and, for comparison, the same mail sent by
// a stand-alone client process (Python's smtplib).

#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "register/tests/SmtpAiosmtpdPeer.h"
#include "register/tests/SmtpRecordingPage.h"
#include "register/tests/SmtpTlsPeer.h"
#include "register/transport/SendRegistrationThread.h"
#include "register/transport/SmtpSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>

using namespace reg;
namespace fs = std::filesystem;

namespace {

// Creates a new private folder below the system temporary folder; mkdtemp fills in the XXXXXX, and
// failure throws.
fs::path MakeFolder()
{
    std::string pattern = (fs::temp_directory_path() / "smtp-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    return pattern;
}

// The fixed registration every benchmark sends; mail_server is localhost, where the peers listen.
RegistrationRecord MakeRecord()
{
    RegistrationRecord record;
    record.mail_server = "localhost";
    record.user_name = "Grace Hopper";
    record.user_email = "grace@example.org";
    record.user_address1 = "1 Harbour Road";
    record.user_city_state_zip = "Arlington VA 22201";
    record.card_type = "VISA";
    record.card_number = "4111111111111111";
    record.card_expiry = "01/30";
    record.card_name = "G HOPPER";
    record.product = "Scrivel";
    record.version = "3.5";
    record.company = "Vendor Ltd";
    record.contact = "Sales Desk";
    record.recipient_email = "registrations@vendor.example";
    record.answer_heard = "A friend";
    return record;
}

// Each iteration starts a fresh worker and page and waits until the page's last event is a Notify.
void BM_WorkerToSendDone(benchmark::State& state)
{
    const fs::path folder = MakeFolder();
    AiosmtpdPeer peer(folder);
    // Sends go to the peer's port until the override is cleared after the loop.
    OverrideSmtpService(SmtpServiceOverride{true, static_cast<std::uint16_t>(peer.Port())});
    RegistrationRecord record = MakeRecord();
    for (auto _ : state) {
        RecordingPage page;
        SendWorker worker;
        const auto start = std::chrono::steady_clock::now();
        worker.Start(page, record, 0, kBuiltInCipherKey);
        page.WaitFor([](const auto& events) {
            return !events.empty() && events.back().kind == RecordingPage::Event::Notify;
        }, 60000);
        const auto done = std::chrono::steady_clock::now();
        // Stops at the Notify, before the worker has ended, less kDonePauseMs; with a 1000 ms
        // pause a Notify 1042 ms after start records 42 ms.
        const double seconds = std::chrono::duration<double>(done - start).count() - kDonePauseMs / 1000.0;
        state.SetIterationTime(seconds);
        // Waiting for the worker and ending the session fall outside the timed span but must
        // finish before the next iteration.
        worker.Wait(60000);
        FinishSession();
    }
    OverrideSmtpService(std::nullopt);
    fs::remove_all(folder);
}
BENCHMARK(BM_WorkerToSendDone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Timed by the library's own clock, so each iteration includes starting python3 and the whole
// client run.
void BM_StandaloneSmtplibClient(benchmark::State& state)
{
    const fs::path folder = MakeFolder();
    AiosmtpdPeer peer(folder);
    const RegistrationRecord record = MakeRecord();
    const fs::path mail = folder / "message.txt";
    // The message is built once, outside the loop, and every run sends the same file.
    std::ofstream(mail, std::ios::binary) << BuildRegistrationMessage(record, 0, kBuiltInCipherKey).Text();
    const std::string script = std::string(FIXTURE_DIR) + "/smtp/smtplib_client.py";
    const std::string port = std::to_string(peer.Port());
    const std::string mail_path = mail.string();
    for (auto _ : state) {
        // Script arguments are port, sender, recipient and message file; the strings outlive the
        // spawn, and const_cast only fits posix_spawn's char* array.
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                        const_cast<char*>(port.c_str()),       const_cast<char*>("grace@example.org"),
                        const_cast<char*>("registrations@vendor.example"), const_cast<char*>(mail_path.c_str()),
                        nullptr};
        pid_t pid = -1;
        // posix_spawn does not search PATH, so python3 is named by its full path.
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start python3");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A failed or signalled client marks the benchmark as errored and ends the loop.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("smtplib client failed");
            break;
        }
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_StandaloneSmtplibClient)->Unit(benchmark::kMillisecond)->Iterations(10);

// One send over STARTTLS with a login, to aiosmtpd with a certificate of a throwaway CA:
// from the start of the worker until the server has confirmed the mail, less the designed
// 1000 ms pause; beside it msmtp's whole process for the same mail, server and settings.
struct TlsBench {
    // Members are built in declaration order, certificates and then the folder; the peer follows
    // in the constructor body, once both exist.
    tlstest::Certificates certificates;
    fs::path folder = MakeFolder();
    std::unique_ptr<tlstest::TlsPeer> peer;
    TlsBench()
    {
        peer = std::make_unique<tlstest::TlsPeer>(folder, "starttls", certificates.Path("localhost.pem"),
                                                  certificates.Path("localhost.key"), "grace", "secret");
    }
    ~TlsBench()
    {
        // The peer goes first so the server stops before its folder is deleted; left to member
        // destruction it would outlive remove_all.
        peer.reset();
        fs::remove_all(folder);
    }
};

void BM_WorkerStartTlsLoginToConfirmed(benchmark::State& state)
{
    TlsBench bench;
    // The worker trusts the throwaway CA's ca.pem until the override is cleared after the loop.
    OverrideTrustedCertificates(bench.certificates.Path("ca.pem"));
    RegistrationRecord record = MakeRecord();
    // Port, STARTTLS and user name; the password travels separately in SendOptions.
    const OutgoingServer setting{bench.peer->Port(), MailSecurity::StartTls, "grace"};
    for (auto _ : state) {
        RecordingPage page;
        SendWorker worker;
        const auto start = std::chrono::steady_clock::now();
        worker.Start(page, record, 0, kBuiltInCipherKey, SendOptions{setting, "secret"});
        page.WaitFor([](const auto& events) {
            return !events.empty() && events.back().kind == RecordingPage::Event::Notify;
        }, 60000);
        worker.Wait(60000);
        // Unlike BM_WorkerToSendDone, the span ends only after the worker has ended and
        // FinishSession has returned the server's verdict.
        const MailEnd end = FinishSession();
        const auto done = std::chrono::steady_clock::now();
        // Only an accepted mail with exactly one page message, UM_SEND_DONE, counts; anything else
        // marks an error and stops the loop.
        if (end != MailEnd::Accepted || page.Messages() != std::vector<int>{UM_SEND_DONE}) {
            state.SkipWithError("send failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(done - start).count() - kDonePauseMs / 1000.0);
    }
    OverrideTrustedCertificates(std::nullopt);
}
BENCHMARK(BM_WorkerStartTlsLoginToConfirmed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MsmtpStartTlsLoginWholeProcess(benchmark::State& state)
{
    TlsBench bench;
    const fs::path mail = bench.folder / "message.txt";
    std::ofstream(mail, std::ios::binary) << BuildRegistrationMessage(MakeRecord(), 0, kBuiltInCipherKey).Text();
    const fs::path config = bench.folder / "msmtprc";
    // msmtp settings for the same server: STARTTLS, the throwaway CA, and the same login and
    // sender.
    std::ofstream(config) << "account default\nhost localhost\nport " << bench.peer->Port()
                          << "\ntls on\ntls_starttls on\ntls_trust_file " << bench.certificates.Path("ca.pem")
                          << "\nauth on\nuser grace\npassword secret\nfrom grace@example.org\n";
    // Owner-only, since the file holds the password.
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
    const std::string config_path = config.string();
    const std::string mail_path = mail.string();
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>("/usr/bin/msmtp"), const_cast<char*>("-C"), const_cast<char*>(config_path.c_str()),
                        const_cast<char*>("registrations@vendor.example"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The message file becomes msmtp's standard input.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, mail_path.c_str(), O_RDONLY, 0);
        pid_t pid = -1;
        const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
        // The actions are destroyed whether or not the spawn started.
        posix_spawn_file_actions_destroy(&actions);
        if (started != 0) {
            state.SkipWithError("cannot start msmtp");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("msmtp failed");
            break;
        }
    }
}
BENCHMARK(BM_MsmtpStartTlsLoginWholeProcess)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// Defines main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
