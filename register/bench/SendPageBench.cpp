// The send page against a scripted SMTP server that stalls: the longest time the page's
// thread is busy without returning to its event loop, from the click on Register to the end
// the user sees. A timer on the page's thread fires every millisecond; the longest gap
// between two firings, less that millisecond, is the figure: reported as the time (the mean
// over the sends) and as longest_ms (the longest over all of them). cpu_ms is the page
// thread's own processor time in its longest stretch: what is left of a stretch when the
// machine's load is taken out, but blind to waits on the network, which the wall time catches.

#include "platform/registry/Registry.h"
#include "register/core/PaymentMethods.h"
#include "register/frontend/RegisterWizard.h"
#include "register/frontend/SendPage.h"
#include "register/tests/SmtpTestServer.h"
#include "register/transport/SmtpSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace reg;

namespace {

using Clock = std::chrono::steady_clock;

struct Row {
    std::function<void(ScriptedSmtpServer&)> script;
    bool cancel_at_stall;
};

void WaitUntil(const std::function<bool()>& done, int timeout_ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeout_ms)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

struct Stretch {
    Clock::duration wall{};
    double cpu_ms = 0;
};

// One send on a fresh wizard; returns the longest busy stretch of the page's thread.
Stretch OneSend(const Row& row)
{
    ScriptedSmtpServer server;
    row.script(server);
    server.Start();
    OverrideSmtpService(SmtpServiceOverride{true, server.Port()});

    PaymentMethodTable methods = MakePaymentMethods();
    WizardData data;
    data.record_owner = std::make_unique<RegistrationRecord>();
    data.record = data.record_owner.get();
    data.record->payment_code = '0';
    data.record->product = "Scrivel";
    data.record->company = "Vendor Ltd";
    data.record->recipient_email = "registrations@vendor.example";
    data.free_registration = DecodePaymentCode('0', methods);
    data.payment_methods = &methods;
    data.cipher_key = "a key for the benchmark, any sentence will do";

    RegisterWizard wizard(data);
    wizard.show();
    while (wizard.currentId() != kSendPage)
        wizard.next();
    QApplication::processEvents();
    auto* page = qobject_cast<SendPage*>(wizard.currentPage());
    data.record->mail_server = "127.0.0.1";
    auto* register_button = page->findChild<QPushButton*>("id2082");

    Stretch longest;
    std::optional<Clock::time_point> last;
    double last_cpu = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const double cpu = ThreadCpuMs();
        if (last && now - *last - std::chrono::milliseconds(1) > longest.wall)
            longest = {now - *last - std::chrono::milliseconds(1), cpu - last_cpu};
        last = now;
        last_cpu = cpu;
    });
    tick.start(1);

    register_button->click();
    if (row.cancel_at_stall) {
        WaitUntil([&] { return server.Stalled(); }, 20000);
        register_button->click();
    }
    WaitUntil([&] { return !page->sending(); }, 60000);
    // A little of the quiet after the end, when a page that waited would catch up.
    WaitUntil([] { return false; }, 200);
    tick.stop();
    server.Release();
    return longest;
}

void Run(benchmark::State& state, const Row& row)
{
    OverrideReplyTimeout(2000);
    Stretch longest;
    for (auto _ : state) {
        const Stretch stretch = OneSend(row);
        state.SetIterationTime(std::chrono::duration<double>(stretch.wall).count());
        if (stretch.wall > longest.wall)
            longest = stretch;
    }
    state.counters["longest_ms"] = std::chrono::duration<double, std::milli>(longest.wall).count();
    state.counters["cpu_ms"] = longest.cpu_ms;
    OverrideReplyTimeout(std::nullopt);
    OverrideSmtpService(std::nullopt);
}

void BM_EndOfDataNeverAnswered(benchmark::State& state)
{
    Run(state, {[](auto& s) { s.Envelope().ExpectData().Stall(); }, false});
}
void BM_QuitNeverAnswered(benchmark::State& state)
{
    Run(state, {[](auto& s) { s.Envelope().ExpectData().Reply("250 queued\r\n").ExpectLine().Stall(); }, false});
}
void BM_CancelWhileSilentDuringTheBody(benchmark::State& state)
{
    Run(state, {[](auto& s) { s.Envelope().Stall().DataAndQuit(); }, true});
}
void BM_CancelWhileTheEndIsUnanswered(benchmark::State& state)
{
    Run(state, {[](auto& s) { s.Envelope().ExpectData().Stall(); }, true});
}

// The time reported is the longest busy stretch of the page's thread in one send.
BENCHMARK(BM_EndOfDataNeverAnswered)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QuitNeverAnswered)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CancelWhileSilentDuringTheBody)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CancelWhileTheEndIsUnanswered)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    // No display needed: the page runs on Qt's offscreen platform unless told otherwise.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // An empty registry, so the machine's own mail settings stay out of it.
    platform::SetRegistryStore(std::make_shared<platform::MemoryRegistry>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
