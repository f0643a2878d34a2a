#include "serial/termios_device.h"

#include "serial/comm_error.h"

#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kCloseMargin = 250ms;
constexpr auto kCloseLimit = 3s;

// An ioctl that a device may simply not know: ptys and some adapters answer these.
bool unsupported(int err)
{
    return err == ENOTTY || err == EINVAL;
}

int retrying(auto call)
{
    int r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

IoResult resultOf(ssize_t n)
{
    if (n > 0)
        return IoResult::done(n);
    if (n == 0)
        return {IoResult::HungUp, 0, EIO};
    switch (errno) {
    case EAGAIN: return {IoResult::WouldBlock, 0, 0};
    case EIO:
    case ENXIO:
    case ENODEV: return {IoResult::HungUp, 0, errno};
    default: return {IoResult::Failed, 0, errno};
    }
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return int(qMax<qint64>(0, left.count()));
}

} // namespace

TermiosDevice::~TermiosDevice()
{
    close({});
}

void TermiosDevice::open(const QString &path, const LineSettings &settings)
{
    Q_ASSERT(m_fd < 0);
    const QString opening = QStringLiteral("開く");
    const QByteArray native = path.toLocal8Bit();
    const int fd = retrying([&] { return ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0)
        throw CommError::fromErrno(errno, path, opening);
    m_fd = fd;
    m_path = path;

    try {
        if (retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) < 0)
            throw CommError::fromErrno(errno == EWOULDBLOCK ? EBUSY : errno, path, opening);
        if (::ioctl(fd, TIOCEXCL) < 0 && !unsupported(errno))
            throw CommError::fromErrno(errno, path, opening);
        if (::tcgetattr(fd, &m_saved) < 0)
            throw CommError::fromErrno(errno, path, opening);
        configure(settings);
        // After the settings: leaving B0 would raise both lines again.
        int dtr = TIOCM_DTR;
        if (::ioctl(fd, TIOCMBIS, &dtr) < 0 && !unsupported(errno))
            throw CommError::fromErrno(errno, path, opening);
        int rts = TIOCM_RTS;
        if (::ioctl(fd, TIOCMBIC, &rts) < 0 && !unsupported(errno))
            throw CommError::fromErrno(errno, path, opening);
    } catch (...) {
        release();
        throw;
    }
}

void TermiosDevice::configure(const LineSettings &settings)
{
    termios t = m_saved;
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF
                           | IXANY | IMAXBEL | IUTF8);
    t.c_iflag |= INPCK | PARMRK;
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    settings.applyTo(t);

    if (retrying([&] { return ::tcsetattr(m_fd, TCSANOW, &t); }) < 0)
        throw CommError::fromErrno(errno, m_path, QStringLiteral("設定する"));
    termios readBack{};
    if (::tcgetattr(m_fd, &readBack) < 0)
        throw CommError::fromErrno(errno, m_path, QStringLiteral("設定する"));
    const tcflag_t required = INPCK | PARMRK;
    if (!settings.takenBy(readBack) || (readBack.c_iflag & required) != required
        || (readBack.c_iflag & (BRKINT | IGNBRK | IGNPAR | ISTRIP | IXON | IXOFF))
        || (readBack.c_cflag & CRTSCTS)) {
        ::tcsetattr(m_fd, TCSANOW, &m_saved);
        throw CommError(CommError::SettingsNotTaken,
                        QStringLiteral("%1 は通信設定 \"%2\" を受け付けませんでした")
                            .arg(m_path, settings.toString()));
    }
    m_settings = settings;
}

void TermiosDevice::apply(const LineSettings &settings)
{
    if (m_fd < 0)
        return;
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
    const auto bound = std::min<Clock::duration>(
        kCloseLimit, kCloseMargin + m_settings.transmitTime(unsent.size() + queued));
    const auto deadline = Clock::now() + bound;

    qsizetype sent = 0;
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
    int dtr = TIOCM_DTR;
    ::ioctl(m_fd, TIOCMBIC, &dtr);
    ::tcsetattr(m_fd, TCSANOW, &m_saved);
    release();
}

void TermiosDevice::release()
{
    ::ioctl(m_fd, TIOCNXCL);
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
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
