// A slip the POSIX core check must stop: the kernel's error counters, a plain ioctl number.
#include <sys/ioctl.h>

int counters(int fd, void *record)
{
    return ::ioctl(fd, TIOCGICOUNT, record);
}
