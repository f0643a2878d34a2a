// Forced first into every file of the POSIX core check (src/CMakeLists.txt): the file is compiled
// as on a POSIX system that has nothing of Linux's own. (Linux's own headers are stopped by the
// check's include folder.)
//
// The ordinary headers come in first, so that what follows holds for the file's own text only.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

// What glibc defines only because it runs on Linux is left undefined: a file's fallbacks for other
// systems (#ifdef CMSPAR, #ifdef IUTF8, the rates beyond 230400) are what compiles here.
#undef CMSPAR
#undef IUTF8
#undef CIBAUD
#undef B460800
#undef B500000
#undef B576000
#undef B921600
#undef B1000000
#undef B1152000
#undef B1500000
#undef B2000000
#undef B2500000
#undef B3000000
#undef B3500000
#undef B4000000

// And what no such file may name at all: termios2 and its rates, the kernel's counters, its
// exclusive-mode query and O_PATH descriptors.
#undef TCGETS2
#undef TCSETS2
#undef TCSETSW2
#undef TCSETSF2
#undef BOTHER
#undef IBSHIFT
#undef CBAUD
#undef CBAUDEX
#undef TIOCGICOUNT
#undef TIOCGEXCL
#undef O_PATH
#pragma GCC poison TCGETS2 TCSETS2 TCSETSW2 TCSETSF2 termios2 BOTHER IBSHIFT CBAUD CBAUDEX
#pragma GCC poison TIOCGICOUNT serial_icounter_struct TIOCGEXCL O_PATH
