/*
 * Makes a pseudo-terminal whose slave is bind-mounted over a port's device node, so that a program
 * opening the node gets the slave while the test acts as the far end through the master. The
 * constructor sets this up and the destructor undoes it: writer stopped, master closed, mount
 * detached. received() and send() move bytes through the master. startWriting() feeds chunks from
 * a callback on a thread of its own, and pullOut() closes the master as an unplugged line would.
 * The remaining methods read, set and print the slave's termios2 settings through the master.
 */
#include "port_pty.h"

#include <asm/termbits.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// How long send() waits for a full line to take more bytes before giving up.
constexpr auto kFullLineLimit = 10s;

QString failure(const char *step)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

PortPty::PortPty(const char *node) : m_node(node)
{
    // Non-blocking, so received() and send() never hang on the master.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) < 0 || ::unlockpt(m_master) < 0) {
        m_why = failure("making a pty");
        return;
    }
    const char *slave = ::ptsname(m_master);
    // The slave is never held open here: the program would see another holder and refuse the
    // port. What the far end asks of the line it asks through the master.
    struct stat st = {};
    if (!slave || ::stat(slave, &st) != 0) {
        m_why = failure("finding the pty's slave");
        return;
    }
    // openNode() compares against this device number, so it opens nothing but this pty's slave.
    m_device = st.st_rdev;
    if (::mount(slave, m_node, nullptr, MS_BIND, nullptr) != 0) {
        m_why = failure("binding the pty's slave over the port's node");
        return;
    }
    // Only a bound node is unmounted by the destructor.
    m_bound = true;
}

PortPty::~PortPty()
{
    // The writer is joined before the master it writes to is closed. MNT_DETACH then unmounts even
    // while the program still holds the slave open.
    stopWriting();
    pullOut();
    if (m_bound)
        ::umount2(m_node, MNT_DETACH);
}

int PortPty::openNode() const
{
    struct stat st = {};
    // Refuses when the node is not a character device with this pty's device number.
    if (!valid() || ::stat(m_node, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != m_device)
        return -1;
    return ::open(m_node, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

const QByteArray &PortPty::received()
{
    char buffer[65536];
    // Reads until the empty non-blocking master returns EAGAIN, or until end or an error; EINTR
    // retries. Bytes accumulate across calls, so the result holds everything received since
    // construction, even after pullOut().
    while (m_master >= 0) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0)
            m_received.append(buffer, n);
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    return m_received;
}

bool PortPty::send(const QByteArray &bytes)
{
    // A full line gives EAGAIN while the program is not reading; then the method polls for room up
    // to kFullLineLimit. A timeout, a stop request, a closed master or another error fails the
    // call. m_written counts every byte taken, even those of a send that later fails.
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (m_master < 0)
            return false;
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            m_written += n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{m_master, POLLOUT, 0};
            const int limit = int(std::chrono::milliseconds(kFullLineLimit).count());
            if (::poll(&p, 1, limit) <= 0 || m_stop)
                return false;
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

int PortPty::unread() const
{
    // Only the slave knows what waits in it: opened for a moment, as root may while the program
    // holds the port in exclusive mode (elsewhere the open is refused, and the count unknown).
    const int slave = openNode();
    int count = 0;
    const bool known = slave >= 0 && ::ioctl(slave, FIONREAD, &count) == 0;
    if (slave >= 0)
        ::close(slave);
    // Yields -1 when unknown, as distinct from 0 bytes waiting.
    return known ? count : -1;
}

void PortPty::startWriting(std::function<QByteArray()> next, std::chrono::milliseconds pause)
{
    // At most one writer: a running one is stopped and joined before the flags are reset.
    stopWriting();
    m_stop = false;
    m_writeFailed = false;
    m_writing = true;
    // next() is called per chunk until it returns an empty one. m_writing turns false whenever the
    // thread ends; m_writeFailed is set only when a send fails with no stop asked.
    m_writer = std::thread([this, next = std::move(next), pause] {
        while (!m_stop) {
            const QByteArray chunk = next();
            if (chunk.isEmpty())
                break;
            if (!send(chunk)) {
                m_writeFailed = !m_stop;
                break;
            }
            if (pause > 0ms)
                std::this_thread::sleep_for(pause);
        }
        m_writing = false;
    });
}

void PortPty::stopWriting()
{
    // send() checks m_stop only after a poll, so a blocked writer may take up to kFullLineLimit to
    // notice.
    m_stop = true;
    if (m_writer.joinable())
        m_writer.join();
}

void PortPty::pullOut()
{
    // The writer is stopped first, so it never writes to a closed descriptor.
    stopWriting();
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

QByteArray PortPty::lineSettings() const
{
    // A pty's master reads and sets its slave's settings.
    termios2 t{};
    if (m_master < 0 || ::ioctl(m_master, TCGETS2, &t) != 0)
        return {};
    // The raw termios2 bytes, empty when the master is closed or the ioctl fails; rateOf() and
    // describe() take this form.
    return QByteArray(reinterpret_cast<const char *>(&t), sizeof t);
}

bool PortPty::setForeignSettings()
{
    termios2 t{};
    if (m_master < 0 || ::ioctl(m_master, TCGETS2, &t) != 0)
        return false;
    t.c_iflag = ICRNL | IXON | IMAXBEL;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    t.c_cflag
        = CS8 | CSTOPB | CREAD | BOTHER; // a pty keeps 8 bits and no parity whatever it is told
    t.c_ispeed = t.c_ospeed = 31250;
    // The settings are read back and compared byte for byte, so the result is true only if the pty
    // kept every field as set.
    return ::ioctl(m_master, TCSETS2, &t) == 0
        && lineSettings() == QByteArray(reinterpret_cast<const char *>(&t), sizeof t);
}

// Returns the output speed, or 0 for bytes of the wrong size. code, when given, gets the CBAUD
// bits, BOTHER after setForeignSettings().
unsigned PortPty::rateOf(const QByteArray &settings, unsigned *code)
{
    if (settings.size() != sizeof(termios2))
        return 0;
    termios2 t{};
    std::memcpy(&t, settings.constData(), sizeof t);
    if (code)
        *code = t.c_cflag & CBAUD;
    return t.c_ospeed;
}

QString PortPty::describe(const QByteArray &settings)
{
    if (settings.size() != sizeof(termios2))
        return QStringLiteral("<unreadable>");
    termios2 t{};
    std::memcpy(&t, settings.constData(), sizeof t);
    // Flags are printed in octal, like the termios constants; c_cc as hex bytes.
    return QStringLiteral("iflag 0%1 oflag 0%2 cflag 0%3 lflag 0%4 ispeed %5 ospeed %6 cc %7")
        .arg(t.c_iflag, 0, 8)
        .arg(t.c_oflag, 0, 8)
        .arg(t.c_cflag, 0, 8)
        .arg(t.c_lflag, 0, 8)
        .arg(t.c_ispeed)
        .arg(t.c_ospeed)
        .arg(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(t.c_cc), sizeof t.c_cc).toHex()));
}
