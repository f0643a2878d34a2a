// How the driver tests know they run inside the rig's emulated machine, the one place where they
// may open serial devices: the rig boots the guest's kernel with RigGuestMark on its command line,
// which no other machine's kernel carries. insideRigGuest() reads /proc/cmdline and is false when
// the mark is missing or the file cannot be read, so a driver test started anywhere else (by hand
// on the host, say) refuses before it opens any device.
#pragma once

#include <QByteArray>
#include <QFile>

inline constexpr char RigGuestMark[] = "quillet_rig.guest=1";

inline bool insideRigGuest()
{
    QFile cmdline(QStringLiteral("/proc/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    return cmdline.readAll().simplified().split(' ').contains(QByteArray(RigGuestMark));
}
