// Device facts: what the system tells about who may open a device node and who has it open.
//
// They serve the termios device's refusal of a held port and the messages of a refused open, so
// they never throw and never open the device: accessOf() reads the node's owner group with stat()
// and this user's standing with that group; holdersOf() lists the other processes that have the
// same device open, found through /proc/<pid>/fd where this user may look (processes of other
// users stay unseen; a process whose only tie to the device is its controlling terminal, with no
// descriptor on it, or a descriptor that only names it (O_PATH), holds nothing); lockHoldersOf() lists the live processes that a UUCP lock
// file names for the device. A fact that cannot be read is reported as unknown (known false, an
// empty list): an unreadable, stale or garbled lock file names nobody.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct DeviceAccess
{
    bool known = false; // stat() of the node worked
    QString group;      // the node's owner group by name, or its number without one
    unsigned groupId = 0;
    unsigned mode = 0;          // the node's permission bits
    QString user;               // this user's name, or number
    bool inGroupNow = false;    // this process has the group already
    bool listedInGroup = false; // the group database lists this user (perhaps joined since login)
};

DeviceAccess accessOf(const QString &path);

struct DeviceHolder
{
    qint64 pid = 0;
    QString program; // the process's command name
};

// Sorted by pid; this process is never among them.
QList<DeviceHolder> holdersOf(const QString &path);

// Where programs leave UUCP lock files: /run/lock and /var/lock (on most systems one folder).
QStringList uucpLockFolders();

// The names a UUCP lock file of the device at `path` may have, "LCK.." followed by the device's
// name: its path below /dev with each '/' made '_' (/dev/ttyUSB0: LCK..ttyUSB0, /dev/pts/3:
// LCK..pts_3), and, for a node in a subfolder, its last component too (LCK..3), since programs
// write either. A path outside /dev gives its last component. A symbolic link (such as
// /dev/serial/by-id/...) gives the names of the path given and those of the device it resolves
// to. No duplicates.
QStringList uucpLockNames(const QString &path);

// The live processes named by a lock file of the device at `path` in one of `folders`. A lock
// file holds the process id as ASCII text (as "%10d\n" usually; spaces around it are fine) or as
// a 4-byte binary int (the old form). Live means kill(pid, 0) succeeds or fails with EPERM (a
// process of another user); a file whose process is gone, a garbled one, one naming pid 0 or
// below, and one naming this process, name nobody. The program comes from /proc/<pid>/comm, empty
// where it cannot be read. Sorted by pid, each once.
QList<DeviceHolder> lockHoldersOf(const QString &path, const QStringList &folders);

// holdersOf() and lockHoldersOf() together: every other program that holds the port, by the
// descriptors this user can see or by a live lock file. Sorted by pid, each once.
QList<DeviceHolder> portHoldersOf(const QString &path, const QStringList &lockFolders);
