/*
 * Opens a non-blocking unix stream connection to a path and returns its descriptor, or -1 with a
 * reason that names the path. The socket is closed again if connect fails.
 */
#include "unix_socket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int connectUnixSocket(const QString &path, QString &why)
{
    const QByteArray native = path.toLocal8Bit();
    sockaddr_un address{};
    // The path must be strictly shorter than sun_path, so the zero byte left by the empty
    // initialiser still ends the copied path.
    if (size_t(native.size()) >= sizeof address.sun_path) {
        why = QStringLiteral("%1: the path is too long for a socket").arg(path);
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) < 0) {
        why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return -1;
    }
    return fd;
}
