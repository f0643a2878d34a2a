// retrying(): a system call run again for as long as a signal interrupts it (EINTR), for the
// POSIX files of the serial room. Returns the call's last result; errno is the call's own.
#pragma once

#include <cerrno>

inline int retrying(auto call)
{
    int r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}
