/*
 * Opens and runs a serial line on Linux through termios2 ioctls, so a rate outside the standard
 * table can be set. open() checks the node without opening it, refuses a port other programs hold,
 * opens, locks, checks holders again, saves the device's settings for TermiosRescue and configures
 * the line; any throw once the descriptor exists runs release(). configure() builds raw mode from
 * the saved settings and reads it back. close() drains within a deadline, restores the saved
 * settings and calls release().
 */
#include "serial/termios_device.h"

#include "serial/comm_error.h"
#include "serial/device_facts.h"
#include "serial/termios_rescue.h"
#include "serial/termios_settings.h"
#include "serial/fd_watch.h"
#include "serial/serial_log.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// close() allows the line's transmit time plus this margin, never more than kCloseLimit.
constexpr auto kCloseMargin = 250ms;
constexpr auto kCloseLimit = 3s;

// An ioctl that a device may simply not know: ptys and some adapters answer these.
bool unsupported(int err)
{
    return err == ENOTTY || err == EINVAL;
}

// Repeats a system call while it fails with EINTR; errno stays as the last call left it.
int retrying(auto call)
{
    int r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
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

// Whether sysfs allows that the character device `rdev` is a terminal: it says so, or it does not
// know the device (pseudo-terminals, or no sysfs at all). Decided without opening anything.
bool mayBeTerminal(dev_t rdev)
{
    // E.g. major 4 and minor 64 give /sys/dev/char/4:64/subsystem, whose link target ends in the
    // device's class name.
    const QByteArray link = "/sys/dev/char/" + QByteArray::number(major(rdev)) + ':'
        + QByteArray::number(minor(rdev)) + "/subsystem";
    char target[256];
    // One byte is kept back for the terminating zero readlink() does not write; a missing link or
    // any failure counts as unknown and allows the device.
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n <= 0)
        return true;
    target[n] = 0;
    const char *slash = std::strrchr(target, '/');
    // Only the last path component is compared, so a target ending in /tty passes and any other
    // class does not.
    return std::strcmp(slash ? slash + 1 : target, "tty") == 0;
}

// Refuses what is not a terminal before it is opened for reading or writing: an O_PATH descriptor
// opens nothing (a FIFO gains no reader or writer, a device's driver is not called).
void refuseNonTerminal(const QString &path, const QByteArray &native)
{
    const int probe = retrying([&] { return ::open(native.constData(), O_PATH | O_CLOEXEC); });
    if (probe < 0)
        throw CommError::fromErrno(errno, CommError::Step::Open, path);
    struct stat st{};
    const int r = ::fstat(probe, &st);
    // errno is kept before close() can overwrite it.
    const int err = errno;
    ::close(probe);
    if (r < 0)
        throw CommError::fromErrno(err, CommError::Step::Open, path);
    if (!S_ISCHR(st.st_mode) || !mayBeTerminal(st.st_rdev))
        throw CommError::notTerminal(path, st.st_mode);
}

int remainingMs(Clock::time_point deadline)
{
    // Clamped at zero because poll() treats a negative timeout as waiting forever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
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
    qCDebug(lcSerialDevice) << path << "is held by" << holders.size() << "other programs, first" << holders.first().program
                            << holders.first().pid;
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
    const int fd = retrying([&] { return ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0)
        throw CommError::fromErrno(errno, Step::Open, path);
    // From here m_fd is set, so each refusal below goes through the catch and release().
    m_fd = fd;
    m_path = path;

    try {
        struct stat st{};
        if (::fstat(fd, &st) < 0)
            throw CommError::fromErrno(errno, Step::Open, path);
        if (!::isatty(fd))
            throw CommError::notTerminal(path, st.st_mode);
        // Another program's exclusive mode keeps out everyone but root: keep root out as well.
        int exclusive = 0;
        // Only a TIOCGEXCL that answers and reports exclusive mode refuses the open.
        if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
            throw CommError::fromErrno(EBUSY, Step::Lock, path);
        if (retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) < 0)
            throw CommError::fromErrno(errno, Step::Lock, path);
        if (::ioctl(fd, TIOCEXCL) < 0 && !unsupported(errno))
            throw CommError::fromErrno(errno, Step::Lock, path);
        // A program that opened the device between the first look and the locks.
        refuseHeld(path);
        // Saved before anything changes the line; configure() starts from these, and a refusal or
        // close() writes them back.
        m_saved = std::make_unique<termios2>();
        if (::ioctl(fd, TCGETS2, m_saved.get()) < 0)
            throw CommError::fromErrno(errno, Step::ReadSettings, path);
        m_rescueSlot = TermiosRescue::hold(fd, *m_saved);
        configure(settings);
        // After the settings: leaving B0 would raise both lines again.
        int dtr = TIOCM_DTR;
        if (::ioctl(fd, TIOCMBIS, &dtr) < 0 && !unsupported(errno))
            throw CommError::fromErrno(errno, Step::ModemLines, path);
        int rts = TIOCM_RTS;
        if (::ioctl(fd, TIOCMBIC, &rts) < 0 && !unsupported(errno))
            throw CommError::fromErrno(errno, Step::ModemLines, path);
    } catch (...) {
        // release() closes the descriptor and drops both locks and the rescue slot, so a failed
        // open leaves nothing held.
        release();
        throw;
    }
}

void TermiosDevice::configure(const LineSettings &settings)
{
    // Built from the saved settings, not the current ones, so the same settings give the same
    // flags whatever an earlier configure() left.
    termios2 t = *m_saved;
    // Raw input: no break handling, stripping, CR/NL translation or software flow control; INPCK
    // with PARMRK keeps bytes in error and breaks in the stream, marked.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF
                           | IXANY | IMAXBEL | IUTF8);
    t.c_iflag |= INPCK | PARMRK;
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CRTSCTS);
    // CLOCAL ignores the carrier, CREAD turns the receiver on, HUPCL drops the modem lines on the
    // last close.
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    TermiosSettings::apply(settings, t);

    if (retrying([&] { return ::ioctl(m_fd, TCSETS2, &t); }) < 0)
        throw CommError::fromErrno(errno, CommError::Step::ApplySettings, m_path);
    // A driver can accept TCSETS2 yet keep other values, so the result is read back: exact format
    // and rate, both marking flags set, break, parity-ignore, strip and flow-control flags clear.
    termios2 readBack{};
    if (::ioctl(m_fd, TCGETS2, &readBack) < 0)
        throw CommError::fromErrno(errno, CommError::Step::ApplySettings, m_path);
    const tcflag_t required = INPCK | PARMRK;
    if (!TermiosSettings::takenBy(settings, readBack) || (readBack.c_iflag & required) != required
        || (readBack.c_iflag & (BRKINT | IGNBRK | IGNPAR | ISTRIP | IXON | IXOFF))
        || (readBack.c_cflag & CRTSCTS)) {
        qCDebug(lcSerialDevice) << m_path << "did not take" << settings.toString() << "read back: iflag" << Qt::oct
                                << readBack.c_iflag << "cflag" << readBack.c_cflag << Qt::dec << "rate"
                                << TermiosSettings::rateOf(readBack);
        ::ioctl(m_fd, TCSETS2, m_saved.get());
        // The saved settings are already back; e.g. asking 250000 and reading back 230400 refuses
        // with both rates named, never rounding.
        throw CommError::settingsNotTaken(m_path, settings.toString(), settings.baud,
                                           TermiosSettings::rateOf(readBack));
    }
    qCDebug(lcSerialDevice) << m_path << "took" << settings.toString() << "read back: iflag" << Qt::oct << readBack.c_iflag
                            << "cflag" << readBack.c_cflag << Qt::dec << "rate" << TermiosSettings::rateOf(readBack);
    m_settings = settings;
}

void TermiosDevice::apply(const LineSettings &settings)
{
    if (m_fd < 0)
        return;
    // previous is copied first; a refused configure() has put the saved settings back, the
    // rollback sets previous up again and swallows a second refusal so the first is rethrown.
    const LineSettings previous = m_settings;
    try {
        configure(settings);
    } catch (...) {
        try {
            configure(previous);
        } catch (...) {
        }
        throw;
    }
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
        if (retrying([&] { return ::poll(&p, 1, remainingMs(deadline)); }) <= 0 || (p.revents & (POLLERR | POLLHUP)))
            break;
        const IoResult r = write(unsent.constData() + sent, unsent.size() - sent);
        if (r.status == IoResult::Done)
            sent += r.count;
        else if (r.status != IoResult::WouldBlock)
            break;
    }
    // Let the kernel's own queue go out, within the same bound.
    bool leftOver = sent < unsent.size();
    // Waits in steps of at most 10 ms while the queue holds bytes; a failing TIOCOUTQ ends the
    // wait.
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
        ::ioctl(m_fd, TCFLSH, TCOFLUSH);
    qCDebug(lcSerialDevice) << m_path << "closing: sent" << sent << "of" << unsent.size() << "unsent bytes,"
                            << (leftOver ? "discarded the rest" : "all out") << "; restoring its own settings";
    // No failure in these last calls is checked, so close() never throws.
    int dtr = TIOCM_DTR;
    ::ioctl(m_fd, TIOCMBIC, &dtr);
    ::ioctl(m_fd, TCSETS2, m_saved.get());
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
    return resultOf(retrying([&] { return int(::read(m_fd, buffer, size_t(size))); }));
}

IoResult TermiosDevice::write(const char *data, qsizetype size)
{
    return resultOf(retrying([&] { return int(::write(m_fd, data, size_t(size))); }));
}

std::optional<ErrorCounters> TermiosDevice::counters()
{
    // After a device has answered ENOTTY or EINVAL once, the ioctl is skipped until the next open.
    if (m_fd < 0 || m_countersUnsupported)
        return std::nullopt;
    serial_icounter_struct c{};
    if (::ioctl(m_fd, TIOCGICOUNT, &c) < 0) {
        if (unsupported(errno))
            m_countersUnsupported = true;
        return std::nullopt;
    }
    return ErrorCounters{std::uint32_t(c.frame), std::uint32_t(c.parity), std::uint32_t(c.brk),
                         std::uint32_t(c.overrun), std::uint32_t(c.buf_overrun)};
}

DeviceWatch *TermiosDevice::watch(QObject *parent)
{
    // Each call makes a new FdWatch on the same descriptor, owned by parent.
    return m_fd >= 0 ? new FdWatch(m_fd, parent) : nullptr;
}
