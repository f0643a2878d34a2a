/*
 * Handles stop signals through a pipe. The handler writes the signal number into a non-blocking
 * pipe, and a QSocketNotifier on the read end calls take() in the event loop. take() emits
 * requested() once, for the first number. The pipe's two descriptors are the only state shared
 * with the handler, and the destructor restores default actions before closing them.
 */
#include "app/stop_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array kStopSignals{SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The pipe the handler writes each signal's number into, read in the event loop. A handler can
// reach nothing but a global; there is one StopSignals at a time.
int g_pipe[2] = {-1, -1};

void onStopSignal(int signal)
{
    // errno is saved and restored so that write cannot change it under the code the signal
    // interrupted.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n
        = ::write(g_pipe[1], &number, 1); // a full pipe already holds one
    errno = saved;
}

void setAction(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes most system calls interrupted by a handled signal instead of failing them
    // with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

bool ignored(int signal)
{
    struct sigaction current = {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    Q_ASSERT(g_pipe[0] < 0);
    // Without a pipe no handler is installed, so these signals keep their default action, and the
    // destructor does nothing.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::take);
    for (const int signal : kStopSignals) {
        if (!ignored(signal))
            setAction(signal, onStopSignal);
    }
}

StopSignals::~StopSignals()
{
    if (g_pipe[0] < 0)
        return;
    for (const int signal : kStopSignals) {
        if (!ignored(signal))
            setAction(signal, SIG_DFL);
    }
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void StopSignals::take()
{
    unsigned char numbers[64];
    ssize_t n;
    // Drains the pipe until read returns 0 or fails with an error other than EINTR, which retries.
    // Numbers after the first are read and dropped.
    while ((n = ::read(g_pipe[0], numbers, sizeof numbers)) > 0 || (n < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < n; ++i) {
            if (m_received == 0) {
                m_received = numbers[i];
                emit requested(m_received);
            }
        }
    }
}

void StopSignals::endAsAsked(int signal)
{
    // The default action is restored and the signal unblocked before raise, so that raising it
    // ends the process.
    setAction(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}
