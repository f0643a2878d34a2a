#include "serial/device_facts.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <grp.h>
#include <linux/magic.h>
#include <pwd.h>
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

} // namespace

DeviceAccess accessOf(const QString &path)
{
    DeviceAccess access;
    struct stat st{};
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
    struct stat device{};
    if (::stat(path.toLocal8Bit().constData(), &device) != 0 || !S_ISCHR(device.st_mode))
        return holders;
    // Each pty instance (a container's, a private mount namespace's) numbers its terminals from 0
    // with the same device numbers, so a terminal there is the same only on the same instance.
    // Any other device is the same device by its number, whichever node opened it.
    struct statfs fs{};
    const bool pty = ::statfs(path.toLocal8Bit().constData(), &fs) == 0 && fs.f_type == DEVPTS_SUPER_MAGIC;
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
            if (::readlink(link.constData(), target, sizeof target - 1) < 5 || std::strncmp(target, "/dev/", 5) != 0)
                continue;
            struct stat st{};
            holds = ::stat(link.constData(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device.st_rdev
                    && (!pty || st.st_dev == device.st_dev);
        }
        ::closedir(fds);
        if (!holds)
            continue;
        QFile comm(QString::fromLatin1(QByteArray("/proc/") + process->d_name + "/comm"));
        const QString program = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                                               : QString();
        holders.append({std::atoll(process->d_name), program});
    }
    ::closedir(proc);
    std::sort(holders.begin(), holders.end(),
              [](const DeviceHolder &a, const DeviceHolder &b) { return a.pid < b.pid; });
    return holders;
}
