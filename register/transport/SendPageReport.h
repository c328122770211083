#pragma once

#include <string_view>

namespace reg {

// The send page as the SMTP worker sees it: its status text (control 2026), its progress
// bar (control 1020, range 0..100, step 10) and its two completion messages.
//
// The worker calls these from its own thread. An implementation must hand each call to the
// page's thread without waiting for it (a queued call): the page may at that moment be
// stopping the worker, and a call that waited for the page would never return.
class SendPageReport {
public:
    virtual ~SendPageReport() = default;

    virtual void SetStatusText(std::string_view text) = 0;  // replaces the status text
    virtual void StepProgress() = 0;                        // PBM_STEPIT: one step of 10
    virtual void ResetProgress() = 0;                       // PBM_SETPOS to 0
    virtual void Beep() = 0;                                // MessageBeep(255)
    virtual void NotifyPage(int message) = 0;               // UM_SEND_DONE or UM_SEND_FAILED
};

// Window-message numbers of the send page, kept as the page knows them.
inline constexpr int WM_USER_BASE = 0x0400;
inline constexpr int UM_SEND_DONE = WM_USER_BASE + 120;    // 1144: the whole message body was sent
inline constexpr int UM_SEND_FAILED = WM_USER_BASE + 122;  // 1146: set-up or the retry's connect failed
inline constexpr int UM_SEND_CANCEL = WM_USER_BASE + 125;  // 1149: the page's own cancel request

static_assert(UM_SEND_DONE == 1144 && UM_SEND_FAILED == 1146 && UM_SEND_CANCEL == 1149);

}  // namespace reg
