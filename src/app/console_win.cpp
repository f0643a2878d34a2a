#include "app/console.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <windows.h>

namespace {

// The console control handler is a plain function called on a thread of its own: what it needs
// lives here, set once before the handler is installed.
struct ConsoleEnd
{
    std::function<void()> close;
    HANDLE closed = nullptr; // set once `close` has run
};

ConsoleEnd &consoleEnd()
{
    static ConsoleEnd end;
    return end;
}

constexpr DWORD kWaitForClose = 4000; // the system allows about five seconds

BOOL WINAPI onConsoleEvent(DWORD type)
{
    ConsoleEnd &end = consoleEnd();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !end.close)
        return FALSE;
    QMetaObject::invokeMethod(app, [&end] {
        end.close();
        ::SetEvent(end.closed);
    }, Qt::QueuedConnection);
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return TRUE; // the window closes and the program ends as it does then
    default:
        // CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT: the process ends when this
        // returns, so the port must be closed by then.
        ::WaitForSingleObject(end.closed, kWaitForClose);
        return TRUE;
    }
}

} // namespace

void useParentConsole()
{
    const auto unset = [](DWORD which) {
        const HANDLE h = ::GetStdHandle(which);
        return h == nullptr || h == INVALID_HANDLE_VALUE || ::GetFileType(h) == FILE_TYPE_UNKNOWN;
    };
    const bool out = unset(STD_OUTPUT_HANDLE), err = unset(STD_ERROR_HANDLE);
    if (!(out || err) || !::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (out)
        std::freopen("CONOUT$", "w", stdout);
    if (err)
        std::freopen("CONOUT$", "w", stderr);
}

void closeOnConsoleEnd(std::function<void()> close)
{
    ConsoleEnd &end = consoleEnd();
    end.close = std::move(close);
    if (!end.closed)
        end.closed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}
