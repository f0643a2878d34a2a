// A slip the POSIX core check must stop: glibc's device-number macros, Linux's own header.
#include <sys/sysmacros.h>
