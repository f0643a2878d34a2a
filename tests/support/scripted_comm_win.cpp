/*
 * Simulates a Win32 comm port for the device's tests. ScriptedPort holds the port's state: its
 * DCB, incoming bytes, event mask, the pending event wait, held writes, and a completion record
 * for each OVERLAPPED address. ScriptedComm answers each comm call from that state and fails by
 * setting m_error and returning FALSE. Completions go into results and signal the OVERLAPPED's
 * event, and getOverlappedResult reads them back. The test drives the far side through receive,
 * lineError, pull, abortWait and finishWrites. Events that arrive with no wait pending are saved
 * in history for the next waitCommEvent.
 */
#include "support/scripted_comm_win.h"

#include <QString>

namespace {

// The calls never look at the handle, so a fixed value that is not INVALID_HANDLE_VALUE serves.
HANDLE const kHandle = reinterpret_cast<HANDLE>(quintptr(0x51));

} // namespace

ScriptedPort::ScriptedPort()
{
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 115200;
    // The starting line is 115200 baud, 7 data bits, even parity, with CTS and RTS handshake.
    // initial keeps this copy, while setCommState replaces dcb.
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    initial = dcb;
}

void ScriptedPort::finish(OVERLAPPED *ov, BOOL ok, DWORD error, DWORD done)
{
    // finished marks a completion apart from an operation still pending.
    results[ov] = {true, ok, error, done};
    ::SetEvent(ov->hEvent);
}

void ScriptedPort::endWait(BOOL ok, DWORD error, DWORD mask)
{
    // With no wait pending, the event is kept in history and completes the next waitCommEvent at
    // once.
    if (!wait.ov) {
        history |= mask;
        return;
    }
    *wait.mask = mask;
    // wait.ov is cleared before completing, so the wait no longer counts as pending.
    finish(std::exchange(wait.ov, nullptr), ok, error, 0);
}

void ScriptedPort::receive(const QByteArray &bytes)
{
    incoming += bytes;
    // The bytes queue either way, but only a mask that includes EV_RXCHAR reports them.
    if (eventMask & EV_RXCHAR)
        endWait(TRUE, 0, EV_RXCHAR);
}

void ScriptedPort::lineError(DWORD flags, DWORD event)
{
    errors |= flags;
    if (eventMask & event)
        endWait(TRUE, 0, event);
}

void ScriptedPort::abortWait()
{
    if (wait.ov)
        endWait(FALSE, ERROR_OPERATION_ABORTED, 0);
}

void ScriptedPort::pull(DWORD error)
{
    // A nonzero lost makes every call that checks gone() fail with this error, and makes
    // createFile refuse.
    lost = error;
    if (wait.ov)
        endWait(FALSE, error, 0);
}

void ScriptedPort::finishWrites()
{
    // heldWrites is emptied first; each held write then lands in written and completes with its
    // full size.
    for (const auto &[ov, bytes] : std::exchange(heldWrites, {})) {
        written += bytes;
        finish(ov, TRUE, 0, DWORD(bytes.size()));
    }
}

BOOL ScriptedComm::fail(DWORD error)
{
    m_error = error;
    return FALSE;
}

bool ScriptedComm::gone()
{
    // Copies the loss into m_error, so the caller's last error names it.
    if (m_port->lost)
        m_error = m_port->lost;
    return m_port->lost != 0;
}

HANDLE ScriptedComm::createFile(const wchar_t *name)
{
    m_port->openedName = QString::fromWCharArray(name);
    if (m_port->openError || m_port->held || m_port->lost) {
        // openError wins. Otherwise a pulled port gives ERROR_FILE_NOT_FOUND, and a port already
        // held gives ERROR_ACCESS_DENIED, as a second open without a close does.
        m_error = m_port->openError ? m_port->openError
            : m_port->lost          ? DWORD(ERROR_FILE_NOT_FOUND)
                                    : DWORD(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    m_port->held = true;
    ++m_port->opens;
    return kHandle;
}

BOOL ScriptedComm::getCommState(HANDLE, DCB &dcb)
{
    if (gone())
        return FALSE;
    dcb = m_port->dcb;
    return TRUE;
}

BOOL ScriptedComm::setCommState(HANDLE, DCB &dcb)
{
    if (gone())
        return FALSE;
    DCB kept = dcb;
    // The driver hook may change the DCB, and the result is what getCommState reads back, as from
    // a driver that does not keep every setting.
    if (m_port->driver)
        m_port->driver(kept);
    m_port->dcb = kept;
    return TRUE;
}

BOOL ScriptedComm::setCommTimeouts(HANDLE, COMMTIMEOUTS &)
{
    return gone() ? FALSE : TRUE;
}

BOOL ScriptedComm::setCommMask(HANDLE, DWORD mask)
{
    m_port->eventMask = mask;
    // A new mask ends the pending wait, as the system does.
    if (m_port->wait.ov)
        m_port->endWait(TRUE, 0, 0);
    return gone() ? FALSE : TRUE;
}

BOOL ScriptedComm::waitCommEvent(HANDLE, DWORD &mask, OVERLAPPED &ov)
{
    if (gone())
        return FALSE;
    ++m_port->waitsBegun;
    ::ResetEvent(ov.hEvent);
    // This OVERLAPPED's old result is dropped, so it reads as incomplete until finished again.
    m_port->results.erase(&ov);
    // history is cleared whatever the mask, so saved events outside the mask are lost. For
    // example, with EV_RXCHAR and EV_ERR saved and a mask of EV_RXCHAR, the wait reports EV_RXCHAR
    // only.
    if (const DWORD happened = std::exchange(m_port->history, 0) & m_port->eventMask) {
        mask = happened;
        m_port->finish(&ov, TRUE, 0, 0);
        return TRUE;
    }
    m_port->wait = {&ov, &mask};
    return fail(ERROR_IO_PENDING);
}

BOOL ScriptedComm::clearCommError(HANDLE, DWORD &errors, COMSTAT &stat)
{
    if (gone())
        return FALSE;
    // The error flags are reported once and then cleared.
    errors = std::exchange(m_port->errors, 0);
    stat = {};
    stat.cbInQue = DWORD(m_port->incoming.size());
    stat.cbOutQue = 0;
    return TRUE;
}

BOOL ScriptedComm::readFile(HANDLE, void *buffer, DWORD size, DWORD &done, OVERLAPPED &ov)
{
    if (gone())
        return FALSE;
    // Reads never pend: they copy as much as is queued, up to size, which may be zero.
    done = DWORD(qMin<qsizetype>(size, m_port->incoming.size()));
    memcpy(buffer, m_port->incoming.constData(), done);
    m_port->incoming.remove(0, done);
    m_port->finish(&ov, TRUE, 0, done);
    return TRUE;
}

BOOL ScriptedComm::writeFile(HANDLE, const void *data, DWORD size, DWORD &done, OVERLAPPED &ov)
{
    if (gone())
        return FALSE;
    m_port->results.erase(&ov);
    ::ResetEvent(ov.hEvent);
    const QByteArray bytes(static_cast<const char *>(data), qsizetype(size));
    // While holdWrites is set, writes pend until finishWrites or cancelIo.
    if (m_port->holdWrites) {
        m_port->heldWrites.append({&ov, bytes});
        return fail(ERROR_IO_PENDING);
    }
    m_port->written += bytes;
    done = size;
    m_port->finish(&ov, TRUE, 0, size);
    return TRUE;
}

BOOL ScriptedComm::getOverlappedResult(HANDLE, OVERLAPPED &ov, DWORD &done, BOOL wait)
{
    auto it = m_port->results.find(&ov);
    if (it == m_port->results.end() || !it->second.finished) {
        if (!wait)
            return fail(ERROR_IO_INCOMPLETE);
        // A wait for an unfinished operation ends as aborted, not by blocking.
        return fail(ERROR_OPERATION_ABORTED); // only a cancelled operation is waited for
    }
    const ScriptedPort::Result r = it->second;
    done = r.done;
    if (!r.ok)
        m_error = r.error;
    return r.ok;
}

BOOL ScriptedComm::escapeCommFunction(HANDLE, DWORD function)
{
    if (gone())
        return FALSE;
    m_port->escapes << function;
    return TRUE;
}

BOOL ScriptedComm::purgeComm(HANDLE, DWORD)
{
    ++m_port->purges;
    // A purge drops held writes without completing them.
    m_port->heldWrites.clear();
    return gone() ? FALSE : TRUE;
}

BOOL ScriptedComm::cancelIo(HANDLE)
{
    if (m_port->wait.ov)
        m_port->endWait(FALSE, ERROR_OPERATION_ABORTED, 0);
    // Each held write completes as aborted, with nothing written.
    for (const auto &held : std::exchange(m_port->heldWrites, {}))
        m_port->finish(held.first, FALSE, ERROR_OPERATION_ABORTED, 0);
    return TRUE;
}

BOOL ScriptedComm::closeHandle(HANDLE)
{
    m_port->held = false;
    // Closing forgets the wait and all results, but keeps the queued bytes and any loss.
    m_port->wait = {};
    m_port->results.clear();
    return TRUE;
}
