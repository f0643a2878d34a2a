// The far end of a loopback line for scripts/try-loopback: a pseudo-terminal that sends back
// every byte it receives. It prints its slave's path as the first line of its output, then
// echoes until it is ended by a signal or its pty fails. It never holds the slave open itself
// (Quillet refuses a port another process holds): while no one has the slave open, the master
// reads as hung up, and the tool looks again every 50 ms.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

int main()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) < 0 || ::unlockpt(master) < 0) {
        std::perror("loopback_echo: making a pty");
        return 1;
    }
    const char *slave = ::ptsname(master);
    if (!slave) {
        std::perror("loopback_echo: naming the pty's slave");
        return 1;
    }
    std::printf("%s\n", slave);
    std::fflush(stdout);

    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO) {
            ::poll(nullptr, 0, 50); // the slave is closed: the port is not open (yet, or again)
            continue;
        }
        if (n <= 0 || !writeAll(master, buffer, n)) {
            std::perror("loopback_echo: the line failed");
            return 1;
        }
    }
}
