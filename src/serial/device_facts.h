// Device facts: what the system tells about who may open a device node and who has it open.
//
// They serve the messages of a refused open, so they never throw and never open the device:
// accessOf() reads the node's owner group with stat() and this user's standing with that group;
// holdersOf() lists the other processes that have the same device open, found through
// /proc/<pid>/fd where this user may look (processes of other users stay unseen). A fact that
// cannot be read is reported as unknown (known false, an empty list).
#pragma once

#include <QList>
#include <QString>

struct DeviceAccess
{
    bool known = false;        // stat() of the node worked
    QString group;             // the node's owner group by name, or its number without one
    unsigned groupId = 0;
    unsigned mode = 0;         // the node's permission bits
    QString user;              // this user's name, or number
    bool inGroupNow = false;   // this process has the group already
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
