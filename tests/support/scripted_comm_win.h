// ScriptedComm: a serial port in memory under the Win32 device, for what Wine does not show: line
// errors and breaks, a port another program holds, a driver that will not take a setting, an
// adapter pulled out, a wait the driver ends without an event.
//
// The test keeps the ScriptedPort; each device gets a ScriptedComm over it. Overlapped calls keep
// the system's rules with real event objects: a WaitCommEvent stays pending until the test makes
// something happen, then its event is set and getOverlappedResult() reports it; reads and writes
// finish at once (writes stay pending while `holdWrites` is set). Windows only.
#pragma once

#include "serial/win32_comm.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <map>
#include <memory>

struct ScriptedPort
{
    // What the driver does with a DCB it is given; by default it keeps it as it is.
    std::function<void(DCB &)> driver;
    DWORD openError = 0; // CreateFileW fails with it
    bool held = false;   // a handle is open: a second CreateFileW gets ERROR_ACCESS_DENIED
    int opens = 0;
    QString openedName;
    DCB dcb{};           // the port's state
    DCB initial{};       // what it was before the first open
    QByteArray incoming; // not read yet
    QByteArray written;
    DWORD errors = 0; // CE_* flags ClearCommError has not reported yet
    DWORD lost = 0;   // the adapter is gone: calls fail with this
    bool holdWrites = false;
    QList<DWORD> escapes; // EscapeCommFunction's functions, in order
    int waitsBegun = 0;
    int purges = 0;

    ScriptedPort();

    // The far end sends `bytes`: EV_RXCHAR.
    void receive(const QByteArray &bytes);
    // The driver notes line errors (CE_* flags) and raises `event` (EV_ERR or EV_BREAK).
    void lineError(DWORD flags, DWORD event);
    // The driver ends a pending wait without an event, as Wine does on a pseudo-terminal.
    void abortWait();
    // The adapter is pulled out: the pending wait ends with `error`, every call fails with it.
    void pull(DWORD error = ERROR_ACCESS_DENIED);
    // Writes held back by `holdWrites` finish.
    void finishWrites();

    // Used by ScriptedComm.
    struct Pending
    {
        OVERLAPPED *ov = nullptr;
        DWORD *mask = nullptr;
    };
    struct Result
    {
        bool finished = false;
        BOOL ok = TRUE;
        DWORD error = 0;
        DWORD done = 0;
    };
    Pending wait;
    DWORD history = 0; // events since the last wait ended, while none was pending
    DWORD eventMask = 0;
    std::map<OVERLAPPED *, Result> results;
    QList<std::pair<OVERLAPPED *, QByteArray>> heldWrites;

    void finish(OVERLAPPED *ov, BOOL ok, DWORD error, DWORD done);
    void endWait(BOOL ok, DWORD error, DWORD mask);
};

class ScriptedComm final : public Win32Comm
{
public:
    explicit ScriptedComm(std::shared_ptr<ScriptedPort> port) : m_port(std::move(port)) {}

    HANDLE createFile(const wchar_t *name) override;
    BOOL getCommState(HANDLE h, DCB &dcb) override;
    BOOL setCommState(HANDLE h, DCB &dcb) override;
    BOOL setCommTimeouts(HANDLE h, COMMTIMEOUTS &timeouts) override;
    BOOL setCommMask(HANDLE h, DWORD mask) override;
    BOOL waitCommEvent(HANDLE h, DWORD &mask, OVERLAPPED &ov) override;
    BOOL clearCommError(HANDLE h, DWORD &errors, COMSTAT &stat) override;
    BOOL readFile(HANDLE h, void *buffer, DWORD size, DWORD &done, OVERLAPPED &ov) override;
    BOOL writeFile(HANDLE h, const void *data, DWORD size, DWORD &done, OVERLAPPED &ov) override;
    BOOL getOverlappedResult(HANDLE h, OVERLAPPED &ov, DWORD &done, BOOL wait) override;
    BOOL escapeCommFunction(HANDLE h, DWORD function) override;
    BOOL purgeComm(HANDLE h, DWORD flags) override;
    BOOL cancelIo(HANDLE h) override;
    BOOL closeHandle(HANDLE h) override;
    DWORD lastError() override { return m_error; }

private:
    BOOL fail(DWORD error);
    bool gone();

    std::shared_ptr<ScriptedPort> m_port;
    DWORD m_error = 0;
};
