// One registration sent to a local SMTP server (aiosmtpd), from the start of the worker to
// UM_SEND_DONE, less the designed 1000 ms pause; and, for comparison, the same mail sent by
// a stand-alone client process (Python's smtplib).

#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "register/tests/SmtpAiosmtpdPeer.h"
#include "register/tests/SmtpRecordingPage.h"
#include "register/transport/SendRegistrationThread.h"
#include "register/transport/SmtpSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace reg;
namespace fs = std::filesystem;

namespace {

fs::path MakeFolder()
{
    std::string pattern = (fs::temp_directory_path() / "smtp-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    return pattern;
}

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

void BM_WorkerToSendDone(benchmark::State& state)
{
    const fs::path folder = MakeFolder();
    AiosmtpdPeer peer(folder);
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
        const double seconds = std::chrono::duration<double>(done - start).count() - kDonePauseMs / 1000.0;
        state.SetIterationTime(seconds);
        worker.Wait(60000);
        FinishSession();
    }
    OverrideSmtpService(std::nullopt);
    fs::remove_all(folder);
}
BENCHMARK(BM_WorkerToSendDone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StandaloneSmtplibClient(benchmark::State& state)
{
    const fs::path folder = MakeFolder();
    AiosmtpdPeer peer(folder);
    const RegistrationRecord record = MakeRecord();
    const fs::path mail = folder / "message.txt";
    std::ofstream(mail, std::ios::binary) << BuildRegistrationMessage(record, 0, kBuiltInCipherKey).Text();
    const std::string script = std::string(FIXTURE_DIR) + "/smtp/smtplib_client.py";
    const std::string port = std::to_string(peer.Port());
    const std::string mail_path = mail.string();
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                        const_cast<char*>(port.c_str()),       const_cast<char*>("grace@example.org"),
                        const_cast<char*>("registrations@vendor.example"), const_cast<char*>(mail_path.c_str()),
                        nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start python3");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("smtplib client failed");
            break;
        }
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_StandaloneSmtplibClient)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
