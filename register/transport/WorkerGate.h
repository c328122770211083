#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace reg {

// The send worker's side of a cancel. Every write to the page and every socket operation of
// the worker happens under `mutex` after checking `cancelled`; a cancel sets the flag under
// the same mutex, so once Cancel() returns the worker touches neither the page nor the socket
// again. Waits on the socket also watch `wake_fd`, so a blocked worker notices at once.
class WorkerGate {
public:
    WorkerGate();
    ~WorkerGate();
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }
    int WakeFd() const { return wake_fd_; }
    std::mutex& Mutex() { return mutex_; }

    // Runs `action` unless the send was cancelled; reports whether it ran.
    template <typename Action>
    bool Run(Action&& action)
    {
        std::lock_guard lock(mutex_);
        if (cancelled_.load())
            return false;
        action();
        return true;
    }

    // End of the worker, for a stop that waits a bounded time.
    void MarkFinished(int exit_code);
    bool WaitFinished(int timeout_ms);
    int ExitCode();

private:
    std::mutex mutex_;
    std::atomic<bool> cancelled_{false};
    int wake_fd_ = -1;
    std::condition_variable finished_cv_;
    bool finished_ = false;
    int exit_code_ = 0;
};

// The gate of the calling thread: set on a send worker, none on the page's thread.
WorkerGate* ThreadWorkerGate();
void SetThreadWorkerGate(WorkerGate* gate);

// Runs `action` (a page write or a socket call) unless this thread is a cancelled worker.
template <typename Action>
bool UnlessCancelled(Action&& action)
{
    if (WorkerGate* gate = ThreadWorkerGate())
        return gate->Run(std::forward<Action>(action));
    action();
    return true;
}

}  // namespace reg
