// StopSignals on Windows: the console's stop requests. ctrl+C and ctrl+Break in the console the
// program was started from arrive as SIGINT and SIGBREAK; the console closing, log-off and
// shutdown as SIGTERM. The console control handler runs on a thread of its own: it posts the
// request to the object's thread and, for the last three, after which the system ends the
// process as soon as the handler returns, waits (a few seconds at most) until the program has
// ended the ordinary way, the window and the port closed.
#include "app/stop_signals.h"

#include <QMetaObject>

#include <csignal>
#include <functional>
#include <mutex>
#include <windows.h>

namespace {

// What the handler needs: a plain function reaches nothing but a global; there is one
// StopSignals at a time.
struct Console
{
    std::mutex lock;
    std::function<void(int)>
        request;            // posts a request to the living StopSignals; empty without one
    HANDLE ended = nullptr; // set once the program has ended the ordinary way
};

Console &console()
{
    static Console c;
    return c;
}

constexpr DWORD kWaitForTheEnd = 4500; // the system allows about five seconds

BOOL WINAPI onConsoleEvent(DWORD type)
{
    Console &c = console();
    int signal = SIGTERM;
    switch (type) {
    case CTRL_C_EVENT: signal = SIGINT; break;
    case CTRL_BREAK_EVENT: signal = SIGBREAK; break;
    default: break; // CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT
    }
    {
        const std::lock_guard<std::mutex> hold(c.lock);
        if (!c.request)
            return FALSE; // the system's default: end the process
        c.request(signal);
    }
    if (signal == SIGTERM)
        ::WaitForSingleObject(c.ended, kWaitForTheEnd);
    return TRUE;
}

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    Console &c = console();
    const std::lock_guard<std::mutex> hold(c.lock);
    c.request = [this](int signal) {
        QMetaObject::invokeMethod(
            this,
            [this, signal] {
                if (m_received == 0) {
                    m_received = signal;
                    emit requested(signal);
                }
            },
            Qt::QueuedConnection);
    };
    if (!c.ended)
        c.ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    else
        ::ResetEvent(c.ended);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals()
{
    Console &c = console();
    const std::lock_guard<std::mutex> hold(c.lock);
    c.request = nullptr;
    // The window has closed by now: a handler waiting for the end may let the system go on.
    if (c.ended)
        ::SetEvent(c.ended);
}

void StopSignals::endAsAsked(int)
{
    // What Windows's own handler does with a console's stop request.
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}
