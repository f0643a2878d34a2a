/*
 * Opens a nonblocking pseudo-terminal master and records the slave's path. It also keeps a slave
 * descriptor of its own. A socket notifier drains the master into m_received whenever it becomes
 * readable. write() keeps going until every byte is out, and hangUp() closes everything. The
 * destructor calls hangUp() again, which does nothing once the master is closed.
 */
#include "support/pty_pair.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // On any failure m_master stays -1, so isValid() reports false.
    if (fd < 0)
        return;
    if (::grantpt(fd) < 0 || ::unlockpt(fd) < 0) {
        ::close(fd);
        return;
    }
    m_master = fd;
    m_slavePath = QString::fromLocal8Bit(::ptsname(fd));
    // Holding the slave open keeps the master readable (no EIO) between the control's opens.
    m_slaveKeeper = ::open(::ptsname(fd), O_RDWR | O_NOCTTY | O_CLOEXEC);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPair::drain);
}

PtyPair::~PtyPair()
{
    hangUp();
}

void PtyPair::drain()
{
    char buffer[65536];
    for (;;) {
        // The master is nonblocking, so the loop stops when nothing is left or on end or error,
        // and retries only on EINTR.
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            m_received.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

void PtyPair::setDraining(bool on)
{
    if (m_notifier)
        m_notifier->setEnabled(on);
}

bool PtyPair::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{m_master, POLLOUT, 0};
            // A poll that times out after five seconds or fails gives false, and the bytes already
            // written stay written.
            if (::poll(&p, 1, 5000) <= 0)
                return false;
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

void PtyPair::hangUp()
{
    if (m_master < 0)
        return;
    // The notifier is deleted before the descriptor it watches is closed.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_master);
    m_master = -1;
    if (m_slaveKeeper >= 0)
        ::close(m_slaveKeeper);
    m_slaveKeeper = -1;
}

int PtyPair::unread() const
{
    int count = 0;
    // FIONREAD on the slave counts the bytes that are queued towards the control but not yet read.
    if (m_slaveKeeper < 0 || ::ioctl(m_slaveKeeper, FIONREAD, &count) != 0)
        return -1;
    return count;
}
