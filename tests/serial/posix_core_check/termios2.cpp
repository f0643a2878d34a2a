// A slip the POSIX core check must stop: the kernel's termios2, reached through <sys/ioctl.h>.
#include <sys/ioctl.h>

int rateCode(int fd)
{
    termios2 t{};
    return ::ioctl(fd, TCGETS2, &t) == 0 ? int(t.c_cflag & CBAUD) : -1;
}
