// procfs: what Linux's /proc says of a running process, for the benchmarks and the tests of the
// real executable (written once here, linked by both).
//
// Every call reads its file afresh. A process that is gone, a file that cannot be read or a field
// that is not there gives -1 (an empty list, zero counts); nothing throws or waits. A pid of
// procfs::Self means this process.
#pragma once

#include <QStringList>
#include <QtGlobal>

namespace procfs {

inline constexpr qint64 Self = 0;

// CPU time of the whole process (all its threads, user and system), in ns (/proc/<pid>/stat).
qint64 cpuNs(qint64 pid);
// CPU time of the process's main thread, in ns (/proc/<pid>/schedstat).
qint64 mainThreadCpuNs(qint64 pid);
// A field of /proc/<pid>/status given in kB, such as "VmRSS:" or "VmHWM:", in KiB.
qint64 statusKiB(qint64 pid, const char *field);

// Voluntary context switches (each a sleep that a wake-up ends) of all the process's threads, and
// of its main thread alone (/proc/<pid>/task/*/status).
struct Wakeups
{
    qint64 all = 0;
    qint64 main = 0;
};
Wakeups wakeups(qint64 pid);

// What the process's open descriptors lead to (the targets of /proc/<pid>/fd/*).
QStringList openFiles(qint64 pid);

} // namespace procfs
