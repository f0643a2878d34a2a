/*
 * Implements Win32Device over a Win32Comm. open() creates the handle, configures the port and
 * starts the first overlapped WaitCommEvent. From then on, Win32Watch's notifiers call
 * waitFinished() and writeFinished() when the wait or write event fires; these re-arm the wait,
 * continue partial writes and record errors or a lost line. The reader calls read() and write()
 * after readable() or writable(); they share m_lost, m_inputWaits and m_held with those handlers
 * on one thread. close() drains and restores the port, and release() cancels and waits out pending
 * operations before closing the handle.
 */
#include "serial/win32_device.h"

#include "serial/comm_error.h"
#include "serial/device_watch.h"
#include "serial/serial_log.h"
#include "serial/win32_settings.h"

#include <QRegularExpression>
#include <QWinEventNotifier>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The drain in close() gets the line's transmit time plus this margin, capped at kCloseLimit: a
// transmit time of 1 s gives 1.25 s, and one of 5 s is cut to 3 s.
constexpr auto kCloseMargin = 250ms;
constexpr auto kCloseLimit = 3s;
// Received bytes, line errors and breaks are the only events asked for; each one ends the pending
// WaitCommEvent.
constexpr DWORD kEvents = EV_RXCHAR | EV_ERR | EV_BREAK;

DWORD remainingMs(Clock::time_point deadline)
{
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The result is clamped at 0, so a passed deadline gives a zero-timeout wait rather than a
    // negative count cast to a huge DWORD.
    return DWORD(std::max<qint64>(0, left.count()));
}

IoResult lostResult(DWORD error)
{
    // A lost line reads as HungUp when CommError classes the error as a hang-up and as Failed
    // otherwise; the system error travels in the result's third field.
    return {CommError::meansHangUp(int(error)) ? IoResult::HungUp : IoResult::Failed, 0,
            int(error)};
}

} // namespace

// The device's watch: notifiers on the overlapped events, on the thread that made it.
class Win32Watch final : public DeviceWatch
{
public:
    // Both notifiers watch the device's manual-reset events, so an event stays signalled until the
    // device resets it. m_device is a plain pointer that stop() clears, and every handler checks
    // it first.
    Win32Watch(Win32Device *device, QObject *parent)
        : DeviceWatch(parent),
          m_device(device),
          m_wait(device->m_waitOv.hEvent, this),
          m_write(device->m_writeOv.hEvent, this)
    {
        connect(&m_wait, &QWinEventNotifier::activated, this, [this] {
            if (!m_device)
                return;
            const bool work = m_device->waitFinished();
            // Qt waits on the event again only once this handler returns; a modal box opened from
            // inside the reader (an error's message) would hear nothing from the line meanwhile.
            m_wait.setEnabled(false);
            m_wait.setEnabled(true);
            // readable() is held back while the reader has said it wants no input;
            // setReadWanted(true) later announces work that is still waiting.
            if (work && m_readWanted)
                emit readable();
        });
        connect(&m_write, &QWinEventNotifier::activated, this, [this] {
            if (!m_device)
                return;
            const bool done = m_device->writeFinished();
            // A failed write only marks the line lost, so readable() is raised and read() reports
            // the loss; writable() is not sent then.
            if (m_device->m_lost && !m_device->m_lossReported)
                emit readable(); // the reader meets the loss
            else if (done && m_writeWanted)
                emit writable();
        });
    }

    void setWriteWanted(bool wanted) override
    {
        m_writeWanted = wanted;
        // A free write slot raises no event of its own, so writable() is queued. The queued call
        // checks again because a write may have started before it runs.
        if (wanted && m_device && !m_device->m_writePending)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_writeWanted && m_device && !m_device->m_writePending)
                        emit writable();
                },
                Qt::QueuedConnection);
    }

    void setReadWanted(bool wanted) override
    {
        m_readWanted = wanted;
        // What waits already raises no new event: say so once reading is wanted again.
        if (wanted && m_device && m_device->hasWork())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Checked again when run, because a read in between may have taken the work.
                    if (m_readWanted && m_device && m_device->hasWork())
                        emit readable();
                },
                Qt::QueuedConnection);
    }

    void stop() override
    {
        // After stop() the notifiers are silent and the handlers return at once, so a watch that a
        // newer one has replaced does nothing.
        m_wait.setEnabled(false);
        m_write.setEnabled(false);
        m_device = nullptr;
    }

private:
    Win32Device *m_device;
    QWinEventNotifier m_wait;
    QWinEventNotifier m_write;
    bool m_writeWanted = false;
    // A new watch reports input without being asked, but output only after setWriteWanted(true).
    bool m_readWanted = true;
};

Win32Device::Win32Device(std::unique_ptr<Win32Comm> api) : m_api(std::move(api))
{
    // One manual-reset, initially unsignalled event per overlapped operation. They live as long as
    // the device and serve every open. A failed creation leaves hEvent null, which open() refuses
    // with ERROR_NOT_ENOUGH_MEMORY.
    for (OVERLAPPED *ov : {&m_waitOv, &m_writeOv, &m_readOv})
        ov->hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

Win32Device::~Win32Device()
{
    // close() comes first so that any pending operation is cancelled and finished before its event
    // handle is closed.
    close({});
    for (OVERLAPPED *ov : {&m_waitOv, &m_writeOv, &m_readOv}) {
        if (ov->hEvent)
            ::CloseHandle(ov->hEvent);
    }
}

QString Win32Device::nativeName(const QString &path)
{
    static const QRegularExpression bare(QStringLiteral("^COM[1-9][0-9]*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Only COM followed by a number without a leading zero, in any case, gets the prefix: "com12"
    // becomes "\\.\com12", while "COM0" and "\\.\COM3" pass unchanged.
    return bare.match(path).hasMatch() ? QStringLiteral("\\\\.\\") + path : path;
}

void Win32Device::open(const QString &path, const LineSettings &settings)
{
    Q_ASSERT(m_handle == INVALID_HANDLE_VALUE);
    using Step = CommError::Step;
    if (!m_waitOv.hEvent || !m_writeOv.hEvent || !m_readOv.hEvent)
        throw CommError::fromSystemError(int(ERROR_NOT_ENOUGH_MEMORY), Step::Open, path);
    const std::wstring native = nativeName(path).toStdWString();
    const HANDLE h = m_api->createFile(native.c_str());
    if (h == INVALID_HANDLE_VALUE)
        throw CommError::fromSystemError(int(m_api->lastError()), Step::Open, path);
    // The handle is stored before configuring because configure(), armWait() and release() all use
    // m_handle; the catch below then closes it on any throw.
    m_handle = h;
    m_path = path;
    try {
        // m_saved is the port's state before this open: configure() builds on it and close()
        // restores it.
        if (!m_api->getCommState(h, m_saved))
            throw CommError::fromSystemError(int(m_api->lastError()), Step::ReadSettings, path);
        configure(settings);
        // Reads return at once with whatever the driver holds; writes have no time limit (the
        // line has no flow control, so it always drains at its rate).
        COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
        if (!m_api->setCommTimeouts(h, timeouts) || !m_api->setCommMask(h, kEvents))
            throw CommError::fromSystemError(int(m_api->lastError()), Step::ApplySettings, path);
        m_counters = {};
        m_lost = 0;
        m_lossReported = false;
        takeErrors(); // errors from before this open are not this line's
        // A failed armWait() has already recorded its error in m_lost, which becomes the thrown
        // system error.
        if (!armWait())
            throw CommError::fromSystemError(int(m_lost), Step::Open, path);
    } catch (...) {
        release();
        throw;
    }
}

void Win32Device::configure(const LineSettings &settings)
{
    // Starting from m_saved rather than from the current state keeps every field applyTo() leaves
    // alone at the port's original value, even after earlier apply() calls.
    DCB dcb = m_saved;
    win32::applyTo(settings, dcb, ParityErrorChar);
    if (!m_api->setCommState(m_handle, dcb)) {
        const DWORD error = m_api->lastError();
        // After a refused DCB the saved one is put back so the port is not left half set.
        // ERROR_INVALID_PARAMETER means the driver rejected the values themselves, and it is
        // reported as settings not taken.
        m_api->setCommState(m_handle, m_saved);
        if (error == ERROR_INVALID_PARAMETER)
            throw CommError::settingsNotTaken(m_path, settings.toString());
        throw CommError::fromSystemError(int(error), CommError::Step::ApplySettings, m_path);
    }
    // SetCommState can succeed while the driver keeps different values, so the DCB is read back
    // and compared. On a mismatch m_saved is restored and the open or apply is refused.
    DCB readBack{};
    if (!m_api->getCommState(m_handle, readBack))
        throw CommError::fromSystemError(int(m_api->lastError()), CommError::Step::ApplySettings,
                                         m_path);
    if (!win32::takenBy(settings, readBack)) {
        qCDebug(lcSerialDevice) << m_path << "did not take" << settings.toString()
                                << "read back: rate" << readBack.BaudRate << "size"
                                << int(readBack.ByteSize) << "parity" << int(readBack.Parity)
                                << "stop" << int(readBack.StopBits) << "rts"
                                << int(readBack.fRtsControl) << "dtr" << int(readBack.fDtrControl);
        m_api->setCommState(m_handle, m_saved);
        throw CommError::settingsNotTaken(m_path, settings.toString());
    }
    qCDebug(lcSerialDevice) << m_path << "took" << settings.toString();
    // m_settings changes only once the port has taken the settings, so close()'s transmit time
    // uses what is in force.
    m_settings = settings;
}

void Win32Device::apply(const LineSettings &settings)
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return;
    applyWithRollback([this](const LineSettings &s) { configure(s); }, settings, m_settings);
}

// The event is reset first so that an old signal cannot pass for this wait's end. A wait that
// completes at once sets the event by hand, so every result arrives through the notifier and
// waitFinished().
bool Win32Device::armWait()
{
    ::ResetEvent(m_waitOv.hEvent);
    m_waitMask = 0;
    if (m_api->waitCommEvent(m_handle, m_waitMask, m_waitOv)) {
        ::SetEvent(m_waitOv.hEvent); // done at once: the notifier takes it like any other
        m_waitPending = true;
        return true;
    }
    const DWORD error = m_api->lastError();
    if (error == ERROR_IO_PENDING) {
        m_waitPending = true;
        return true;
    }
    // On any other failure the line is lost and no wait is pending, so waitFinished() will not
    // call GetOverlappedResult on it.
    m_waitPending = false;
    lose(error);
    return false;
}

bool Win32Device::waitFinished()
{
    // With no wait under way, or with the line already lost, the only news to give is a loss not
    // yet reported.
    if (!m_waitPending || m_lost)
        return m_lost && !m_lossReported;
    DWORD ignored = 0;
    // FALSE makes this a check that never blocks inside the event handler.
    const bool ok = m_api->getOverlappedResult(m_handle, m_waitOv, ignored, FALSE);
    const DWORD error = ok ? 0 : m_api->lastError();
    if (!ok && error == ERROR_IO_INCOMPLETE)
        return false; // not finished after all: the event was set by someone else
    m_waitPending = false;
    ::ResetEvent(m_waitOv.hEvent); // set again only by the next wait

    // A real failure loses the line and returns true, so the reader goes on to meet the loss in
    // read().
    if (!ok && error != ERROR_OPERATION_ABORTED) {
        lose(error);
        return true;
    }
    // ERROR_OPERATION_ABORTED: the driver ended the wait without an event (Wine on a
    // pseudo-terminal does so every few milliseconds). Whatever it ended with, ClearCommError says
    // what waits and whether the port is still there.
    DWORD queued = 0;
    if (!takeErrors(&queued)) {
        lose(m_api->lastError());
        return true;
    }
    // m_inputWaits is only turned on here; read() turns it off when it finds the driver empty.
    // takeErrors() may also have set it for a line error.
    m_inputWaits = m_inputWaits || queued > 0;
    // A failed re-arm has recorded the loss, which is work for the reader.
    if (!armWait())
        return true;
    return hasWork();
}

bool Win32Device::takeErrors(DWORD *queued)
{
    DWORD errors = 0;
    COMSTAT stat{};
    if (!m_api->clearCommError(m_handle, errors, stat))
        return false;
    // Each flag adds one per call, however many bytes it covered since the previous
    // ClearCommError.
    if (errors & CE_BREAK)
        ++m_counters.brk;
    if (errors & CE_FRAME)
        ++m_counters.frame;
    if (errors & CE_RXPARITY)
        ++m_counters.parity;
    if (errors & CE_OVERRUN)
        ++m_counters.overrun;
    if (errors & CE_RXOVER)
        ++m_counters.bufOverrun;
    // Any line error starts a pass by the reader, so the counters reach the pipeline even when no
    // data came with them.
    if (errors & (CE_BREAK | CE_FRAME | CE_RXPARITY | CE_OVERRUN | CE_RXOVER))
        m_inputWaits = true; // the reader's pass takes the counters
    if (queued)
        *queued = stat.cbInQue;
    return true;
}

bool Win32Device::hasWork() const
{
    // Work is bytes held back from an earlier read, input or errors that were signalled, or a loss
    // read() has not yet reported.
    return !m_held.isEmpty() || m_inputWaits || (m_lost && !m_lossReported);
}

void Win32Device::lose(DWORD error)
{
    // Only the first loss is kept. A zero error becomes ERROR_GEN_FAILURE so that m_lost stays
    // non-zero, which is how every other method recognises a lost line.
    if (!m_lost) {
        m_lost = error ? error : DWORD(ERROR_GEN_FAILURE);
        qCDebug(lcSerialDevice) << m_path << "lost, error" << m_lost;
    }
}

IoResult Win32Device::read(char *buffer, qsizetype size)
{
    if (m_handle == INVALID_HANDLE_VALUE || size <= 0)
        return {IoResult::WouldBlock, 0, 0};
    // Held bytes go out before anything else, even before a loss, so data read before the line
    // ended is not dropped.
    if (!m_held.isEmpty()) {
        const qsizetype n = std::min(size, m_held.size());
        std::copy_n(m_held.constData(), n, buffer);
        m_held.remove(0, n);
        return IoResult::done(n);
    }
    if (m_lost) {
        // Setting m_lossReported stops hasWork() and the watch from announcing the same loss
        // again.
        m_lossReported = true;
        return lostResult(m_lost);
    }
    // Only what the driver says it holds is asked for: then the read cannot wait, whatever a
    // driver makes of the timeouts (Wine lets an overlapped read on a pty wait for data).
    DWORD queued = 0;
    if (!takeErrors(&queued)) {
        lose(m_api->lastError());
        m_lossReported = true;
        return lostResult(m_lost);
    }
    // An empty driver clears m_inputWaits, which ends the reader's pass until the next wait
    // reports more.
    if (queued == 0) {
        m_inputWaits = false;
        return {IoResult::WouldBlock, 0, 0};
    }
    // The smallest of the buffer size, the driver's count and WriteChunk is asked for: with size
    // 100 and 300 bytes queued, 100 are read.
    const DWORD wanted
        = DWORD(std::min<qsizetype>({size, qsizetype(queued), qsizetype(WriteChunk)}));
    QByteArray raw(qsizetype(wanted), Qt::Uninitialized);
    DWORD got = 0;
    ::ResetEvent(m_readOv.hEvent);
    bool ok = m_api->readFile(m_handle, raw.data(), wanted, got, m_readOv);
    // A pending read is waited for with TRUE; because only queued bytes were asked for, the wait
    // is short.
    if (!ok && m_api->lastError() == ERROR_IO_PENDING)
        ok = m_api->getOverlappedResult(m_handle, m_readOv, got, TRUE);
    if (!ok) {
        lose(m_api->lastError());
        m_lossReported = true;
        return lostResult(m_lost);
    }
    if (got == 0) {
        m_inputWaits = false;
        return {IoResult::WouldBlock, 0, 0};
    }
    // 0xFF doubled, as a marking termios line gives it: what does not fit waits for the next read.
    qsizetype out = 0;
    // Doubling can overrun the caller's buffer. With size 4 and bytes 41 FF 42 FF, the bytes 41 FF
    // FF 42 fill it and FF FF go to m_held, which the next read() hands out first.
    for (DWORD i = 0; i < got; ++i) {
        const char c = raw[qsizetype(i)];
        const int copies = c == '\xff' ? 2 : 1;
        for (int k = 0; k < copies; ++k) {
            if (out < size)
                buffer[out++] = c;
            else
                m_held.append(c);
        }
    }
    return IoResult::done(out);
}

IoResult Win32Device::write(const char *data, qsizetype size)
{
    if (m_handle == INVALID_HANDLE_VALUE || size <= 0)
        return {IoResult::WouldBlock, 0, 0};
    if (m_lost)
        return lostResult(m_lost);
    if (m_writePending)
        return {IoResult::WouldBlock, 0, 0};
    // At most WriteChunk bytes are copied into m_writing, which must stay unchanged until the
    // overlapped write ends. The caller learns how many were taken and keeps the rest.
    const qsizetype n = std::min<qsizetype>(size, WriteChunk);
    m_writing = QByteArray(data, n);
    m_writeOffset = 0;
    if (!startWrite()) {
        const DWORD error = m_lost;
        m_writing.clear();
        m_lost = 0; // nothing was taken: the failure is this call's answer
        return lostResult(error);
    }
    // Done means the bytes were taken, not yet sent; their completion shows up later in
    // writeFinished().
    return IoResult::done(n);
}

bool Win32Device::startWrite()
{
    ::ResetEvent(m_writeOv.hEvent);
    DWORD done = 0;
    // Only the part the driver has not yet accepted is written, starting at m_writeOffset.
    const auto rest = DWORD(m_writing.size() - m_writeOffset);
    if (m_api->writeFile(m_handle, m_writing.constData() + m_writeOffset, rest, done, m_writeOv)
        || m_api->lastError() == ERROR_IO_PENDING) {
        // Done at once or under way: either way the event is set when it ends, and
        // writeFinished() reads the result.
        m_writePending = true;
        return true;
    }
    m_writePending = false;
    lose(m_api->lastError());
    return false;
}

bool Win32Device::writeFinished()
{
    // With nothing pending, writing may go on unless the line is lost.
    if (!m_writePending)
        return !m_lost;
    DWORD done = 0;
    // This check never blocks. A write that failed loses the line, and the watch then raises
    // readable() instead of writable().
    if (!m_api->getOverlappedResult(m_handle, m_writeOv, done, FALSE)) {
        const DWORD error = m_api->lastError();
        if (error == ERROR_IO_INCOMPLETE)
            return false;
        m_writePending = false;
        ::ResetEvent(m_writeOv.hEvent);
        lose(error);
        return false;
    }
    // For a partial completion, 4096 bytes with 1000 done move the offset to 1000 and restart the
    // write with the remaining 3096; writable() waits until the whole chunk is done.
    m_writeOffset += qsizetype(done);
    if (m_writeOffset < m_writing.size()) {
        // A driver that took part: the rest goes on in the same order.
        startWrite();
        return false;
    }
    // The event is reset after the last part so the notifier does not fire again for a finished
    // write.
    m_writePending = false;
    m_writing.clear();
    ::ResetEvent(m_writeOv.hEvent);
    return true;
}

DeviceWatch *Win32Device::watch(QObject *parent)
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return nullptr;
    // Only one watch is live at a time: an older one is stopped, not deleted, since its parent
    // owns it. Because m_watch is a QPointer, a deleted watch reads as null.
    if (m_watch)
        m_watch->stop();
    m_watch = new Win32Watch(this, parent);
    return m_watch;
}

std::optional<ErrorCounters> Win32Device::counters()
{
    // Errors are collected only while the port is open and alive; otherwise the last counts are
    // returned.
    if (m_handle != INVALID_HANDLE_VALUE && !m_lost)
        takeErrors();
    return m_counters;
}

void Win32Device::finishPending(OVERLAPPED &ov)
{
    // The system writes into the OVERLAPPED until the operation ends: wait for the cancelled one.
    DWORD ignored = 0;
    m_api->getOverlappedResult(m_handle, ov, ignored, TRUE);
}

void Win32Device::close(const QByteArray &unsent)
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return;
    if (m_watch)
        m_watch->stop();
    // A lost line skips the drain and the DCB restore and goes straight to release().
    if (!m_lost) {
        // The bound covers the unsent bytes plus what the write under way still has left.
        const qsizetype pending = m_writePending ? m_writing.size() - m_writeOffset : 0;
        const auto bound = std::min<Clock::duration>(
            kCloseLimit, kCloseMargin + m_settings.transmitTime(unsent.size() + pending));
        const auto deadline = Clock::now() + bound;
        qsizetype sent = 0;
        bool leftOver = false;
        // The loop alternates between waiting out the write in flight and starting the next chunk
        // of unsent. It stops when everything is handed over, the line is lost, or a wait runs
        // past the deadline, which leaves the rest over.
        for (;;) {
            if (m_writePending) {
                if (::WaitForSingleObject(m_writeOv.hEvent, remainingMs(deadline))
                    != WAIT_OBJECT_0) {
                    leftOver = true;
                    break;
                }
                // writeFinished() may start the rest of a partial write, and the next pass waits
                // for it.
                writeFinished();
                if (m_lost)
                    break;
                continue;
            }
            if (sent >= unsent.size())
                break;
            // write() takes at most WriteChunk bytes and starts them; sent moves on by the count
            // it reports.
            const IoResult r = write(unsent.constData() + sent, unsent.size() - sent);
            if (r.status != IoResult::Done) {
                leftOver = true;
                break;
            }
            sent += r.count;
        }
        // Let the driver's own queue go out, within the same bound.
        DWORD errors = 0;
        COMSTAT stat{};
        // cbOutQue is what the driver still has to send. It is polled every 10 ms, or for less
        // time near the deadline, until it is empty.
        while (!leftOver && !m_lost && m_api->clearCommError(m_handle, errors, stat)
               && stat.cbOutQue > 0) {
            if (Clock::now() >= deadline) {
                leftOver = true;
                break;
            }
            ::Sleep(std::min<DWORD>(10, remainingMs(deadline)));
        }
        // Anything not sent in time, or left after a loss, is discarded so the close does not wait
        // on the driver.
        if (leftOver || m_lost)
            m_api->purgeComm(m_handle, PURGE_TXABORT | PURGE_TXCLEAR);
        qCDebug(lcSerialDevice) << m_path << "closing: sent" << sent << "of" << unsent.size()
                                << "unsent bytes, left over:" << leftOver;
        // DTR is dropped, then the port gets back the DCB it had before open().
        m_api->escapeCommFunction(m_handle, CLRDTR);
        m_api->setCommState(m_handle, m_saved);
    }
    release();
}

void Win32Device::release()
{
    // The wait is ended through the mask and the other I/O is cancelled before the OVERLAPPEDs are
    // waited on; otherwise finishPending() could block until a byte arrives.
    m_api->setCommMask(m_handle, 0); // ends a pending WaitCommEvent
    m_api->cancelIo(m_handle);
    if (m_waitPending)
        finishPending(m_waitOv);
    if (m_writePending)
        finishPending(m_writeOv);
    m_api->closeHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    // The pending flags are cleared only after finishPending(), because they tell it which
    // operations to wait for.
    m_waitPending = m_writePending = false;
    m_writing.clear();
    m_held.clear();
    m_inputWaits = false;
    // The watch object itself is left to its parent; stop() only silences its handlers.
    if (m_watch) {
        m_watch->stop();
        m_watch = nullptr;
    }
}
