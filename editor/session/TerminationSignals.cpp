/*
 * Delivers SIGTERM, SIGHUP and SIGINT to the event loop through the socket pair in g_fds, which
 * the signal handler and the single instance share. The handler writes into g_fds[0] and the
 * instance's notifier reads g_fds[1]. The destructor restores the default actions only when the
 * constructor got that far.
 */
#include "editor/session/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_fds[2] = {-1, -1};

void onSignal(int signal)
{
    // write() can change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const unsigned char code = static_cast<unsigned char>(signal);
    (void)!::write(g_fds[0], &code, 1);
    errno = saved;
}

// Ctrl+C in the terminal ends the editor the same way as a logout.
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0)
        return;
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char code = 0;
        // The socket is non-blocking, so once the pair is empty read() fails instead of blocking.
        // This drains every queued signal in one activation.
        while (::read(g_fds[1], &code, 1) == 1)
            emit received(code);
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &sa, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // If socketpair failed, no handlers were installed and there is nothing to undo.
    if (!m_notifier)
        return;
    for (int s : kSignals)
        ::signal(s, SIG_DFL);
    delete m_notifier;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}
