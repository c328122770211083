/*
 * Tracks one send worker's cancel and its end: the worker's gate sits in a thread-local pointer,
 * Cancel sets the flag under the mutex and then bumps the eventfd so socket waits wake, and
 * MarkFinished feeds the bounded WaitFinished and ExitCode.
 */
#include "register/transport/WorkerGate.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace reg {

namespace {
thread_local WorkerGate* t_gate = nullptr;
}

WorkerGate* ThreadWorkerGate() { return t_gate; }
void SetThreadWorkerGate(WorkerGate* gate) { t_gate = gate; }

// If eventfd fails the descriptor stays -1, and both Cancel and the destructor then skip it.
WorkerGate::WorkerGate() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WorkerGate::~WorkerGate()
{
    if (wake_fd_ >= 0)
        close(wake_fd_);
}

void WorkerGate::Cancel()
{
    {
        // Waits for a page write or socket call in progress; none starts afterwards.
        std::lock_guard lock(mutex_);
        cancelled_.store(true);
    }
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = write(wake_fd_, &one, sizeof one);
    }
}

void WorkerGate::MarkFinished(int exit_code)
{
    std::lock_guard lock(mutex_);
    finished_ = true;
    exit_code_ = exit_code;
    finished_cv_.notify_all();
}

bool WorkerGate::WaitFinished(int timeout_ms)
{
    std::unique_lock lock(mutex_);
    // Returns false on timeout, and true at once if MarkFinished already ran.
    return finished_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return finished_; });
}

int WorkerGate::ExitCode()
{
    std::lock_guard lock(mutex_);
    return exit_code_;
}

}  // namespace reg
