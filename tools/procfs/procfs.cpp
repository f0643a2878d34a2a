#include "procfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace procfs {

namespace {

QString processDir(qint64 pid)
{
    return pid == Self ? QStringLiteral("/proc/self") : QStringLiteral("/proc/%1").arg(pid);
}

// The value of `field` (a line's start, such as "VmRSS:") in a status file, as its first number.
qint64 statusField(const QString &path, const char *field)
{
    QFile status(path);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

qint64 cpuNs(qint64 pid)
{
    QFile file(processDir(pid) + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The fields after the command name, which is in parentheses and may hold anything; utime and
    // stime are the 14th and 15th of the whole line, in clock ticks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return ticks * 1'000'000'000 / ::sysconf(_SC_CLK_TCK);
}

qint64 mainThreadCpuNs(qint64 pid)
{
    QFile file(processDir(pid) + QStringLiteral("/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toLongLong();
}

qint64 statusKiB(qint64 pid, const char *field)
{
    return statusField(processDir(pid) + QStringLiteral("/status"), field);
}

Wakeups wakeups(qint64 pid)
{
    Wakeups w;
    const QDir tasks(processDir(pid) + QStringLiteral("/task"));
    const qint64 mainTask = pid == Self ? qint64(::getpid()) : pid;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qint64 n = statusField(tasks.filePath(task) + QStringLiteral("/status"),
                                     "voluntary_ctxt_switches:");
        if (n < 0)
            continue;
        w.all += n;
        if (task.toLongLong() == mainTask)
            w.main += n;
    }
    return w;
}

QStringList openFiles(qint64 pid)
{
    QStringList targets;
    const QDir fds(processDir(pid) + QStringLiteral("/fd"));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        targets.append(fd.symLinkTarget());
    return targets;
}

} // namespace procfs
