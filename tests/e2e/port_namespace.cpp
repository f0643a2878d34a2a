#include "port_namespace.h"

#include <QByteArray>

#include <cerrno>
#include <optional>
#include <utility>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString failure(const char *step)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// A user namespace in which this user is root, with a mount namespace of its own: for a user
// without the right to make mount namespaces, where the system lets anyone make user namespaces.
QString enterAsUser()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return failure("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    if (!writeFile("/proc/self/setgroups", "deny")
        || !writeFile("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1")
        || !writeFile("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1"))
        return failure("mapping this user to root in the new user namespace");
    return {};
}

} // namespace

PortNamespace PortNamespace::enter()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        if (errno != EPERM)
            return PortNamespace(failure("unshare(CLONE_NEWNS)"));
        if (QString why = enterAsUser(); !why.isEmpty())
            return PortNamespace(why, false);
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return PortNamespace(failure("making / private"));

    struct stat node = {};
    if (::stat(PortNode, &node) != 0 || !S_ISCHR(node.st_mode))
        return PortNamespace(QStringLiteral("there is no character device %1 to put a pty over")
                                 .arg(QLatin1String(PortNode)),
                             false);
    if (::mount("/dev/null", PortNode, nullptr, MS_BIND, nullptr) != 0)
        return PortNamespace(failure("binding /dev/null over /dev/ttyS0"));

    if (::mount("quillet-tty", "/sys/class/tty", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                "mode=0755,size=64k")
        != 0)
        return PortNamespace(failure("mounting a tmpfs over /sys/class/tty"));
    if (::mkdir("/sys/class/tty/ttyS0", 0755) != 0)
        return PortNamespace(failure("mkdir /sys/class/tty/ttyS0"));
    const int type = ::open("/sys/class/tty/ttyS0/type", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (type < 0 || ::write(type, "4\n", 2) != 2) {
        const QString why = failure("writing /sys/class/tty/ttyS0/type");
        if (type >= 0)
            ::close(type);
        return PortNamespace(why);
    }
    ::close(type);

    // Lock folders of the namespace's own, empty: the tests' lock files never reach the machine's,
    // and none of the machine's counts here. /var/lock is most often a link to /run/lock.
    std::optional<std::pair<dev_t, ino_t>> covered; // the folder mounted first
    for (const char *folder : LockFolders) {
        struct stat st = {};
        if (covered && ::stat(folder, &st) == 0 && std::pair(st.st_dev, st.st_ino) == *covered)
            continue; // a link to the folder already covered
        if (::mkdir(folder, 01777) != 0 && errno != EEXIST)
            return PortNamespace(failure("making a lock folder"));
        if (::mount("quillet-lock", folder, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                    "mode=1777,size=64k")
            != 0)
            return PortNamespace(failure("mounting a tmpfs over a lock folder"));
        if (!covered && ::stat(folder, &st) == 0)
            covered = std::pair(st.st_dev, st.st_ino);
    }
    return PortNamespace(QString());
}
