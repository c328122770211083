/*
 * Implements the send page interface by appending each call as an Event under one mutex, stamped
 * with the bar position as it stands after the call. StepProgress and ResetProgress move the
 * position before recording, so their events carry the new value, while the other calls carry it
 * unchanged. Each recording wakes the condition variable, which lets WaitFor and WaitForPosition
 * block a test thread until the worker's events satisfy a predicate. The query methods copy a
 * filtered view under the same lock, so they can run while the worker thread is still calling in.
 */
#pragma once

// A send page for tests: records every call of the worker in order, with the position the
// progress bar (range 0..100, step 10) would show after it.

#include "register/transport/SendPageReport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class RecordingPage : public reg::SendPageReport {
public:
    struct Event {
        enum Kind { Status, Step, Reset, Beep, Notify } kind;
        std::string text;  // status text
        int message = 0;   // notification
        int position = 0;  // progress bar after the event
    };

    explicit RecordingPage(int start_position = 10) : position_(start_position) {}

    void SetStatusText(std::string_view text) override { Add({Event::Status, std::string(text)}); }
    void StepProgress() override
    {
        std::lock_guard lock(mutex_);
        // Capped at 100: from the default start of 10, nine steps reach 100 and every later step
        // stays there.
        position_ = std::min(100, position_ + 10);
        AddLocked({Event::Step, {}});
    }
    void ResetProgress() override
    {
        std::lock_guard lock(mutex_);
        position_ = 0;
        AddLocked({Event::Reset, {}});
    }
    void Beep() override { Add({Event::Beep, {}}); }
    void NotifyPage(int message) override { Add({Event::Notify, {}, message}); }

    std::vector<Event> Events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> Statuses() { return Collect<std::string>(Event::Status, [](const Event& e) { return e.text; }); }
    std::vector<int> Messages() { return Collect<int>(Event::Notify, [](const Event& e) { return e.message; }); }
    // Bar positions after each step or reset, in order.
    std::vector<int> Positions()
    {
        std::lock_guard lock(mutex_);
        std::vector<int> out;
        for (const Event& e : events_)
            if (e.kind == Event::Step || e.kind == Event::Reset)
                out.push_back(e.position);
        return out;
    }
    int Beeps() { return static_cast<int>(Collect<int>(Event::Beep, [](const Event&) { return 1; }).size()); }
    std::string LastStatus()
    {
        auto all = Statuses();
        return all.empty() ? std::string() : all.back();
    }

    bool WaitFor(const std::function<bool(const std::vector<Event>&)>& condition, int timeout_ms = 10000)
    {
        std::unique_lock lock(mutex_);
        // The predicate is checked under the lock before waiting and again after each notify, so
        // events recorded before the call count too; false means the timeout passed without a
        // match.
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return condition(events_); });
    }
    bool WaitForPosition(int position, int timeout_ms = 10000)
    {
        return WaitFor(
            [position](const std::vector<Event>& events) {
                return std::any_of(events.begin(), events.end(), [position](const Event& e) {
                    // Only Step events count, so a Reset to 0 never satisfies WaitForPosition(0).
                    return e.kind == Event::Step && e.position == position;
                });
            },
            timeout_ms);
    }

private:
    void Add(Event event)
    {
        std::lock_guard lock(mutex_);
        AddLocked(std::move(event));
    }
    void AddLocked(Event event)
    {
        // The caller holds mutex_, so the stamp matches the step or reset that just set position_.
        event.position = position_;
        events_.push_back(std::move(event));
        changed_.notify_all();
    }
    template <typename T, typename F>
    std::vector<T> Collect(Event::Kind kind, F get)
    {
        std::lock_guard lock(mutex_);
        std::vector<T> out;
        for (const Event& e : events_)
            if (e.kind == kind)
                out.push_back(get(e));
        return out;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    int position_;
};
