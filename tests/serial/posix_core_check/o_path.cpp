// A slip the POSIX core check must stop: an O_PATH descriptor, which only Linux has.
#include <fcntl.h>

int probe(const char *path)
{
    return ::open(path, O_PATH | O_CLOEXEC);
}
