/*
 * Opens and runs a serial line through portable termios calls, leaving the rate, the saved state,
 * the exclusive-mode check and the error counters to TermiosNative. open() stats the node, refuses
 * a held port, opens non-blocking, takes flock and TIOCEXCL, checks holders again, saves the state
 * for TermiosRescue and configures the line; any throw once the descriptor exists runs release().
 * configure() sets raw mode with tcsetattr(), writes format and rate through TermiosNative, reads
 * both back and restores the saved state on a mismatch. close() drains within a deadline, restores
 * and releases.
 */
#include "serial/termios_device.h"

#include "serial/comm_error.h"
#include "serial/device_facts.h"
#include "serial/eintr_retry.h"
#include "serial/termios_native.h"
#include "serial/termios_rescue.h"
#include "serial/fd_watch.h"
#include "serial/serial_log.h"

#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// close() allows the line's transmit time plus this margin, never more than kCloseLimit.
constexpr auto kCloseMargin = 250ms;
constexpr auto kCloseLimit = 3s;

// The line discipline's UTF-8 handling of input, cleared with the rest where the system has it.
#ifdef IUTF8
constexpr tcflag_t kUtf8Input = IUTF8;
#else
// Zero where IUTF8 is not defined, so the mask below clears nothing extra.
constexpr tcflag_t kUtf8Input = 0;
#endif

// An ioctl that a device may simply not know: ptys and some adapters answer these.
bool unsupported(int err)
{
    return err == ENOTTY || err == EINVAL;
}

// A positive count is Done, zero is an end of stream reported as HungUp with EIO, EAGAIN is
// WouldBlock, and any other errno is HungUp or Failed as CommError::meansHangUp() decides.
IoResult resultOf(ssize_t n)
{
    if (n > 0)
        return IoResult::done(n);
    if (n == 0)
        return {IoResult::HungUp, 0, EIO};
    if (errno == EAGAIN)
        return {IoResult::WouldBlock, 0, 0};
    return {CommError::meansHangUp(errno) ? IoResult::HungUp : IoResult::Failed, 0, errno};
}

// Refuses what is not a terminal before it is opened for reading or writing: stat() opens nothing
// (a FIFO gains no reader or writer, a device's driver is not called).
void refuseNonTerminal(const QString &path, const QByteArray &native)
{
    struct stat st = {};
    // stat() follows symbolic links, so a link is judged by the node it points to.
    if (::stat(native.constData(), &st) < 0)
        throw CommError::fromSystemError(errno, CommError::Step::Open, path);
    if (!S_ISCHR(st.st_mode) || !TermiosNative::mayBeTerminal(st.st_rdev))
        throw CommError::notTerminal(path, st.st_mode);
}

// Clamped at zero because poll() treats a negative timeout as waiting forever.
int remainingMs(Clock::time_point deadline)
{
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return int(qMax<qint64>(0, left.count()));
}

} // namespace

TermiosDevice::TermiosDevice() : TermiosDevice(uucpLockFolders()) {}

TermiosDevice::TermiosDevice(QStringList lockFolders) : m_lockFolders(std::move(lockFolders)) {}

void TermiosDevice::refuseHeld(const QString &path) const
{
    const QList<DeviceHolder> holders = portHoldersOf(path, m_lockFolders);
    if (holders.isEmpty())
        return;
    qCDebug(lcSerialDevice) << path << "is held by" << holders.size() << "other programs, first"
                            << holders.first().program << holders.first().pid;
    throw CommError::portHeld(path, holders);
}

TermiosDevice::~TermiosDevice()
{
    close({});
}

void TermiosDevice::open(const QString &path, const LineSettings &settings)
{
    Q_ASSERT(m_fd < 0);
    using Step = CommError::Step;
    const QByteArray native = path.toLocal8Bit();
    // Both refusals come before the descriptor exists, so a refused port is never opened.
    refuseNonTerminal(path, native);
    refuseHeld(path);
    // Without O_CREAT or O_TRUNC: whatever the path has become meanwhile is neither made nor cut.
    const int fd = retrying(
        [&] { return ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0)
        throw CommError::fromSystemError(errno, Step::Open, path);
    // From here m_fd is set, so each refusal below goes through the catch and release().
    m_fd = fd;
    m_path = path;

    try {
        struct stat st = {};
        if (::fstat(fd, &st) < 0)
            throw CommError::fromSystemError(errno, Step::Open, path);
        if (!::isatty(fd))
            throw CommError::notTerminal(path, st.st_mode);
        // Another program's exclusive mode keeps out everyone but root: keep root out as well.
        if (TermiosNative::heldExclusively(fd))
            throw CommError::fromSystemError(EBUSY, Step::Lock, path);
        // LOCK_NB makes a second flock() holder fail at once instead of waiting.
        if (retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) < 0)
            throw CommError::fromSystemError(errno, Step::Lock, path);
        if (::ioctl(fd, TIOCEXCL) < 0 && !unsupported(errno))
            throw CommError::fromSystemError(errno, Step::Lock, path);
        // A program that opened the device between the first look and the locks.
        refuseHeld(path);
        // Saved before anything changes the line; the refusal reports errno as it stands after
        // save().
        if (!TermiosNative::save(fd, m_saved))
            throw CommError::fromSystemError(errno, Step::ReadSettings, path);
        // The slot number is kept so release() can give it back.
        m_rescueSlot = TermiosRescue::hold(fd, m_saved);
        configure(settings);
        // After the settings: leaving B0 would raise both lines again.
        int dtr = TIOCM_DTR;
        if (::ioctl(fd, TIOCMBIS, &dtr) < 0 && !unsupported(errno))
            throw CommError::fromSystemError(errno, Step::ModemLines, path);
        int rts = TIOCM_RTS;
        if (::ioctl(fd, TIOCMBIC, &rts) < 0 && !unsupported(errno))
            throw CommError::fromSystemError(errno, Step::ModemLines, path);
    } catch (...) {
        // release() closes the descriptor and drops both locks and the rescue slot, so a failed
        // open leaves nothing held.
        release();
        throw;
    }
}

void TermiosDevice::configure(const LineSettings &settings)
{
    // Starts from the line's current attributes; the format and rate are written afterwards by
    // TermiosNative::write().
    termios t{};
    if (::tcgetattr(m_fd, &t) < 0)
        throw CommError::fromSystemError(errno, CommError::Step::ApplySettings, m_path);
    // Raw input: no break handling, stripping, CR/NL translation or software flow control; INPCK
    // with PARMRK keeps bytes in error and breaks in the stream, marked.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF
                           | IXANY | IMAXBEL | kUtf8Input);
    t.c_iflag |= INPCK | PARMRK;
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    // TCSANOW puts raw mode in at once, without waiting for output to drain.
    if (retrying([&] { return ::tcsetattr(m_fd, TCSANOW, &t); }) < 0)
        throw CommError::fromSystemError(errno, CommError::Step::ApplySettings, m_path);
    // The format and the rate, any rate the system can write (termios_native.h).
    if (!TermiosNative::write(m_fd, settings)) {
        // errno is kept before restore() can change it.
        const int err = errno;
        TermiosNative::restore(m_fd, m_saved);
        throw CommError::fromSystemError(err, CommError::Step::ApplySettings, m_path);
    }
    termios readBack{};
    // A failure of tcgetattr() or of TermiosNative::readBack() leaves carried empty and is
    // reported with the errno then current.
    const auto carried = ::tcgetattr(m_fd, &readBack) == 0 ? TermiosNative::readBack(m_fd, settings)
                                                           : std::nullopt;
    if (!carried)
        throw CommError::fromSystemError(errno, CommError::Step::ApplySettings, m_path);
    const tcflag_t required = INPCK | PARMRK;
    // Refused unless the exact settings were taken, both marking flags are set and break,
    // parity-ignore, strip and flow-control flags are clear; e.g. asking 250000 and reading back
    // 230400 is refused, not rounded.
    if (!carried->taken || (readBack.c_iflag & required) != required
        || (readBack.c_iflag & (BRKINT | IGNBRK | IGNPAR | ISTRIP | IXON | IXOFF))
        || (readBack.c_cflag & CRTSCTS)) {
        qCDebug(lcSerialDevice) << m_path << "did not take" << settings.toString()
                                << "read back: iflag" << Qt::oct << readBack.c_iflag << "cflag"
                                << readBack.c_cflag << Qt::dec << "rate" << carried->rate;
        TermiosNative::restore(m_fd, m_saved);
        throw CommError::settingsNotTaken(m_path, settings.toString(), settings.baud,
                                          carried->rate);
    }
    qCDebug(lcSerialDevice) << m_path << "took" << settings.toString() << "read back: iflag"
                            << Qt::oct << readBack.c_iflag << "cflag" << readBack.c_cflag << Qt::dec
                            << "rate" << carried->rate;
    m_settings = settings;
}

void TermiosDevice::apply(const LineSettings &settings)
{
    if (m_fd < 0)
        return;
    // previous is passed by value, so m_settings is copied before configure() runs; on a refusal
    // the last settings taken are set up again and the first refusal is rethrown.
    applyWithRollback([this](const LineSettings &s) { configure(s); }, settings, m_settings);
}

void TermiosDevice::close(const QByteArray &unsent)
{
    if (m_fd < 0)
        return;
    int queued = 0;
    if (::ioctl(m_fd, TIOCOUTQ, &queued) < 0)
        queued = 0;
    // If transmitTime() gives 1 s for the unsent and queued bytes, the deadline is 1.25 s away; if
    // it gives 5 s, it is capped at 3 s.
    const auto bound = std::min<Clock::duration>(
        kCloseLimit, kCloseMargin + m_settings.transmitTime(unsent.size() + queued));
    const auto deadline = Clock::now() + bound;

    qsizetype sent = 0;
    // Writes only when poll() reports room; a timeout, poll error, POLLERR, POLLHUP or failed
    // write ends the attempt.
    while (sent < unsent.size() && Clock::now() < deadline) {
        pollfd p{m_fd, POLLOUT, 0};
        if (retrying([&] { return ::poll(&p, 1, remainingMs(deadline)); }) <= 0
            || (p.revents & (POLLERR | POLLHUP)))
            break;
        const IoResult r = write(unsent.constData() + sent, unsent.size() - sent);
        if (r.status == IoResult::Done)
            sent += r.count;
        else if (r.status != IoResult::WouldBlock)
            break;
    }
    // Let the kernel's own queue go out, within the same bound.
    bool leftOver = sent < unsent.size();
    // Waits in steps of at most 10 ms while the queue holds bytes.
    while (::ioctl(m_fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (Clock::now() >= deadline) {
            leftOver = true;
            break;
        }
        ::poll(nullptr, 0, qMin(10, remainingMs(deadline)));
    }
    // Discard only what could not go out in time, so that close() does not sit in the kernel's
    // closing wait. (On a pty the flush would also empty what the far end has yet to read.)
    if (leftOver)
        ::tcflush(m_fd, TCOFLUSH);
    qCDebug(lcSerialDevice) << m_path << "closing: sent" << sent << "of" << unsent.size()
                            << "unsent bytes," << (leftOver ? "discarded the rest" : "all out")
                            << "; restoring its own settings";
    // No failure in these last calls is checked, so close() never throws.
    int dtr = TIOCM_DTR;
    ::ioctl(m_fd, TIOCMBIC, &dtr);
    TermiosNative::restore(m_fd, m_saved);
    release();
}

void TermiosDevice::release()
{
    TermiosRescue::release(std::exchange(m_rescueSlot, -1));
    ::ioctl(m_fd, TIOCNXCL);
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
    // Cleared so that the next open device is asked for counters again.
    m_countersUnsupported = false;
}

IoResult TermiosDevice::read(char *buffer, qsizetype size)
{
    // O_NONBLOCK from open() turns an empty input buffer into WouldBlock rather than a wait.
    return resultOf(retrying([&] { return int(::read(m_fd, buffer, size_t(size))); }));
}

IoResult TermiosDevice::write(const char *data, qsizetype size)
{
    return resultOf(retrying([&] { return int(::write(m_fd, data, size_t(size))); }));
}

std::optional<ErrorCounters> TermiosDevice::counters()
{
    if (m_fd < 0 || m_countersUnsupported)
        return std::nullopt;
    const std::optional<ErrorCounters> c = TermiosNative::counters(m_fd);
    // Only ENOTTY or EINVAL after a failed read stops later asks until the next open; any other
    // failure is tried again next call.
    if (!c && unsupported(errno))
        m_countersUnsupported = true;
    return c;
}

DeviceWatch *TermiosDevice::watch(QObject *parent)
{
    // Each call makes a new FdWatch on the same descriptor, owned by parent.
    return m_fd >= 0 ? new FdWatch(m_fd, parent) : nullptr;
}
