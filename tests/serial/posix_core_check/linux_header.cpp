// A slip the POSIX core check must stop: a Linux header in a file every POSIX system builds.
#include <linux/serial.h>
