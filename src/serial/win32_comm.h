// Win32Comm: the kernel32 communications calls the Win32 device makes, behind one small interface.
//
// Kernel32Comm passes each call straight to the system function of the same name and returns its
// result; lastError() is GetLastError() right after it. A test puts a scripted port in its place
// to show what the system will not show on demand: breaks and line errors, a port another program
// holds, an adapter pulled out. Overlapped calls keep the system's rules: a call that returns
// FALSE with ERROR_IO_PENDING completes later, sets the OVERLAPPED's event and reports through
// getOverlappedResult(). Windows only.
#pragma once

#include <windows.h>

class Win32Comm
{
public:
    virtual ~Win32Comm() = default;

    // CreateFileW for reading and writing, no sharing, the existing device, overlapped.
    virtual HANDLE createFile(const wchar_t *name) = 0;
    virtual BOOL getCommState(HANDLE h, DCB &dcb) = 0;
    virtual BOOL setCommState(HANDLE h, DCB &dcb) = 0;
    virtual BOOL setCommTimeouts(HANDLE h, COMMTIMEOUTS &timeouts) = 0;
    virtual BOOL setCommMask(HANDLE h, DWORD mask) = 0;
    virtual BOOL waitCommEvent(HANDLE h, DWORD &mask, OVERLAPPED &ov) = 0;
    virtual BOOL clearCommError(HANDLE h, DWORD &errors, COMSTAT &stat) = 0;
    virtual BOOL readFile(HANDLE h, void *buffer, DWORD size, DWORD &done, OVERLAPPED &ov) = 0;
    virtual BOOL writeFile(HANDLE h, const void *data, DWORD size, DWORD &done, OVERLAPPED &ov) = 0;
    virtual BOOL getOverlappedResult(HANDLE h, OVERLAPPED &ov, DWORD &done, BOOL wait) = 0;
    virtual BOOL escapeCommFunction(HANDLE h, DWORD function) = 0;
    virtual BOOL purgeComm(HANDLE h, DWORD flags) = 0;
    virtual BOOL cancelIo(HANDLE h) = 0;
    virtual BOOL closeHandle(HANDLE h) = 0;
    virtual DWORD lastError() = 0;
};

class Kernel32Comm final : public Win32Comm
{
public:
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
    DWORD lastError() override;
};
