/*
 * Forwards each Win32Comm call to the kernel32 function it mirrors, turning references into the
 * pointers the system API takes and returning the BOOL or HANDLE unchanged. lastError() must
 * therefore be called straight after the call whose failure it explains, before any other system
 * call can replace the thread's last error.
 */
#include "serial/win32_comm.h"

HANDLE Kernel32Comm::createFile(const wchar_t *name)
{
    // Share mode 0 makes CreateFileW refuse a port another process already holds, and
    // FILE_FLAG_OVERLAPPED lets WaitCommEvent, ReadFile and WriteFile on this handle return
    // ERROR_IO_PENDING instead of blocking.
    return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
}

BOOL Kernel32Comm::getCommState(HANDLE h, DCB &dcb)
{
    // GetCommState expects the caller to fill in DCBlength, so it is set before every call.
    dcb.DCBlength = sizeof dcb;
    return ::GetCommState(h, &dcb);
}

BOOL Kernel32Comm::setCommState(HANDLE h, DCB &dcb)
{
    return ::SetCommState(h, &dcb);
}

BOOL Kernel32Comm::setCommTimeouts(HANDLE h, COMMTIMEOUTS &timeouts)
{
    return ::SetCommTimeouts(h, &timeouts);
}

BOOL Kernel32Comm::setCommMask(HANDLE h, DWORD mask)
{
    return ::SetCommMask(h, mask);
}

BOOL Kernel32Comm::waitCommEvent(HANDLE h, DWORD &mask, OVERLAPPED &ov)
{
    return ::WaitCommEvent(h, &mask, &ov);
}

BOOL Kernel32Comm::clearCommError(HANDLE h, DWORD &errors, COMSTAT &stat)
{
    return ::ClearCommError(h, &errors, &stat);
}

BOOL Kernel32Comm::readFile(HANDLE h, void *buffer, DWORD size, DWORD &done, OVERLAPPED &ov)
{
    return ::ReadFile(h, buffer, size, &done, &ov);
}

BOOL Kernel32Comm::writeFile(HANDLE h, const void *data, DWORD size, DWORD &done, OVERLAPPED &ov)
{
    return ::WriteFile(h, data, size, &done, &ov);
}

BOOL Kernel32Comm::getOverlappedResult(HANDLE h, OVERLAPPED &ov, DWORD &done, BOOL wait)
{
    return ::GetOverlappedResult(h, &ov, &done, wait);
}

BOOL Kernel32Comm::escapeCommFunction(HANDLE h, DWORD function)
{
    return ::EscapeCommFunction(h, function);
}

BOOL Kernel32Comm::purgeComm(HANDLE h, DWORD flags)
{
    return ::PurgeComm(h, flags);
}

BOOL Kernel32Comm::cancelIo(HANDLE h)
{
    return ::CancelIo(h);
}

BOOL Kernel32Comm::closeHandle(HANDLE h)
{
    return ::CloseHandle(h);
}

DWORD Kernel32Comm::lastError()
{
    return ::GetLastError();
}
