#include "serial/device_facts.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

bool isNumber(const char *s)
{
    if (!*s)
        return false;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9')
            return false;
    }
    return true;
}

// This process's groups: the effective one and the supplementary ones.
std::vector<gid_t> processGroups()
{
    std::vector<gid_t> groups(size_t(std::max(0, ::getgroups(0, nullptr))));
    const int n = ::getgroups(int(groups.size()), groups.data());
    groups.resize(size_t(std::max(0, n)));
    groups.push_back(::getegid());
    return groups;
}

bool groupListsUser(const group &g, const char *user)
{
    for (char **member = g.gr_mem; member && *member; ++member) {
        if (std::strcmp(*member, user) == 0)
            return true;
    }
    return false;
}

// Whether descriptor `fd` of process `pid` only names its file (O_PATH): it cannot read, write or
// set the line, so it holds nothing.
bool pathOnly(const char *pid, const char *fd)
{
    QFile info(QString::fromLatin1(QByteArray("/proc/") + pid + "/fdinfo/" + fd));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : info.readAll().split('\n')) {
        if (line.startsWith("flags:")) {
            bool ok = false;
            const qulonglong flags = line.mid(6).trimmed().toULongLong(&ok, 8);
            return ok && (flags & O_PATH);
        }
    }
    return false;
}

// The program of process `pid` (its command name), empty where it cannot be read.
QString programOf(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                          : QString();
}

void sortByPid(QList<DeviceHolder> &holders)
{
    std::sort(holders.begin(), holders.end(),
              [](const DeviceHolder &a, const DeviceHolder &b) { return a.pid < b.pid; });
    holders.erase(
        std::unique(holders.begin(), holders.end(),
                    [](const DeviceHolder &a, const DeviceHolder &b) { return a.pid == b.pid; }),
        holders.end());
}

// The lock-file names of one path: below /dev with '/' made '_', and its last component.
void addLockNames(const QString &path, QStringList &names)
{
    const QString dev = QStringLiteral("/dev/");
    const QString clean = QDir::cleanPath(path);
    const QString last = clean.section(QLatin1Char('/'), -1);
    if (clean.startsWith(dev) && clean.size() > dev.size()) {
        QString below = clean.mid(dev.size());
        names << QStringLiteral("LCK..") + below.replace(QLatin1Char('/'), QLatin1Char('_'));
    }
    if (!last.isEmpty())
        names << QStringLiteral("LCK..") + last;
}

// The process id a lock file holds, or 0 when it holds none that makes sense.
qint64 lockPid(const QByteArray &content)
{
    if (content.size() == 4) {
        // The old binary form, as the writing machine stored an int; "1234" in ASCII cannot be
        // told from it, and is taken as text, as the programs that write it read it.
        bool digits = true;
        for (const char c : content)
            digits = digits && ((c >= '0' && c <= '9') || c == ' ' || c == '\n');
        if (!digits) {
            std::int32_t pid = 0;
            std::memcpy(&pid, content.constData(), sizeof pid);
            return pid;
        }
    }
    bool ok = false;
    const qint64 pid = content.trimmed().toLongLong(&ok);
    return ok ? pid : 0;
}

bool isLive(qint64 pid)
{
    return pid > 0 && pid <= INT32_MAX && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

DeviceAccess accessOf(const QString &path)
{
    DeviceAccess access;
    struct stat st = {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return access;
    access.known = true;
    access.groupId = st.st_gid;
    access.mode = st.st_mode & 07777;
    access.group = QString::number(st.st_gid);
    const uid_t uid = ::geteuid();
    access.user = QString::number(uid);

    const passwd *me = ::getpwuid(uid);
    if (me) {
        access.user = QString::fromLocal8Bit(me->pw_name);
        access.listedInGroup = me->pw_gid == st.st_gid;
    }
    if (const group *g = ::getgrgid(st.st_gid)) {
        access.group = QString::fromLocal8Bit(g->gr_name);
        if (me)
            access.listedInGroup = access.listedInGroup || groupListsUser(*g, me->pw_name);
    }
    const std::vector<gid_t> mine = processGroups();
    access.inGroupNow = std::find(mine.begin(), mine.end(), st.st_gid) != mine.end();
    return access;
}

QList<DeviceHolder> holdersOf(const QString &path)
{
    QList<DeviceHolder> holders;
    struct stat device = {};
    if (::stat(path.toLocal8Bit().constData(), &device) != 0 || !S_ISCHR(device.st_mode))
        return holders;
    // Each pty instance (a container's, a private mount namespace's) numbers its terminals from 0
    // with the same device numbers, so a terminal there is the same only on the same instance.
    // Any other device is the same device by its number, whichever node opened it.
    struct statfs fs = {};
    const bool pty
        = ::statfs(path.toLocal8Bit().constData(), &fs) == 0 && fs.f_type == DEVPTS_SUPER_MAGIC;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return holders;
    const pid_t self = ::getpid();
    while (const dirent *process = ::readdir(proc)) {
        if (!isNumber(process->d_name) || std::atoll(process->d_name) == self)
            continue;
        const QByteArray fdDir = QByteArray("/proc/") + process->d_name + "/fd";
        DIR *fds = ::opendir(fdDir.constData());
        if (!fds)
            continue; // another user's process, or gone
        bool holds = false;
        while (const dirent *fd = ::readdir(fds)) {
            if (holds || !isNumber(fd->d_name))
                continue;
            const QByteArray link = fdDir + '/' + fd->d_name;
            char target[16] = {};
            // Only device nodes can be the port: sockets, pipes and files elsewhere are not looked at.
            if (::readlink(link.constData(), target, sizeof target - 1) < 5
                || std::strncmp(target, "/dev/", 5) != 0)
                continue;
            struct stat st = {};
            holds = ::stat(link.constData(), &st) == 0 && S_ISCHR(st.st_mode)
                && st.st_rdev == device.st_rdev && (!pty || st.st_dev == device.st_dev)
                && !pathOnly(process->d_name, fd->d_name);
        }
        ::closedir(fds);
        if (!holds)
            continue;
        const qint64 pid = std::atoll(process->d_name);
        holders.append({pid, programOf(pid)});
    }
    ::closedir(proc);
    sortByPid(holders);
    return holders;
}

QStringList uucpLockFolders()
{
    return {QStringLiteral("/run/lock"), QStringLiteral("/var/lock")};
}

QStringList uucpLockNames(const QString &path)
{
    QStringList names;
    addLockNames(path, names);
    const QString target = QFileInfo(path).canonicalFilePath();
    if (!target.isEmpty())
        addLockNames(target, names);
    names.removeDuplicates();
    return names;
}

QList<DeviceHolder> lockHoldersOf(const QString &path, const QStringList &folders)
{
    QList<DeviceHolder> holders;
    const qint64 self = ::getpid();
    const QStringList names = uucpLockNames(path);
    for (const QString &folder : folders) {
        for (const QString &name : names) {
            QFile lock(folder + QLatin1Char('/') + name);
            if (!lock.open(QIODevice::ReadOnly))
                continue;
            const qint64 pid = lockPid(lock.read(64));
            if (pid != self && isLive(pid))
                holders.append({pid, programOf(pid)});
        }
    }
    sortByPid(holders);
    return holders;
}

QList<DeviceHolder> portHoldersOf(const QString &path, const QStringList &lockFolders)
{
    QList<DeviceHolder> holders = holdersOf(path) + lockHoldersOf(path, lockFolders);
    sortByPid(holders);
    return holders;
}
