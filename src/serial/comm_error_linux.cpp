// What the system's errno values and file types mean for the line, in the user's words, with the
// remedies this system offers (groups, the programs holding a device).
#include "serial/comm_error.h"

#include "serial/device_facts.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

QString systemText(int err)
{
    // strerror's text is in the locale's encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(std::strerror(err));
}

// Who may open the device, and what this user can do about it.
QString permissionRemedy(const QString &device)
{
    // accessOf gives the device's group, mode and the user's standing toward that group. When
    // known is false, the remedy says only that this user cannot reach the path.
    const DeviceAccess a = accessOf(device);
    if (!a.known)
        return QStringLiteral("このユーザーには %1 までたどる権限がありません。").arg(device);
    // The mode is padded to four octal digits: 0600 shows as 0600, not 600.
    const QString owner = QStringLiteral("このデバイスはグループ %1 のもの (権限 %2) です。")
                              .arg(a.group)
                              .arg(a.mode, 4, 8, QLatin1Char('0'));
    // A device of group id 0 gets no advice about joining a group; the message says only root can
    // open it.
    if (a.groupId == 0)
        return owner + QStringLiteral("管理者 (root) だけが開けるデバイスです。");
    // The checks run from most to least specific. If the user is in the group now, the mode itself
    // withholds access. If the user is listed in the group but not in this session, a new login is
    // needed. Otherwise the user is told to join, with the adduser command.
    if (a.inGroupNow)
        return owner
            + QStringLiteral(
                  "ユーザー %1 はこのグループに属していますが、このデバイスはグループにも読み書きを許していません。")
                  .arg(a.user);
    if (a.listedInGroup)
        return owner
            + QStringLiteral(
                  "ユーザー %1 はグループ %2 に加えられていますが、まだ反映されていません。"
                  "いったんログアウトして、ログインし直してください。")
                  .arg(a.user, a.group);
    return owner
        + QStringLiteral("ユーザー %1 をグループ %2 に加え (sudo adduser %1 %2)、"
                         "いったんログアウトして、ログインし直してください。")
              .arg(a.user, a.group);
}

// Which programs hold the device, as far as this user can see, and what to do.
QString holderText(const QList<DeviceHolder> &holders)
{
    if (holders.isEmpty())
        return QStringLiteral("使っているプログラムは、このユーザーからは見えません。");
    // At most five holders are named; seven holders give five names and the count 2 for the rest.
    constexpr qsizetype kNamed = 5;
    QStringList named;
    for (const DeviceHolder &h : holders.mid(0, kNamed)) {
        // Each holder keeps its pid; only a missing program name is replaced by a placeholder.
        const QString program
            = h.program.isEmpty() ? QStringLiteral("名前の分からないプログラム") : h.program;
        named << QStringLiteral("%1 (プロセス ID %2)").arg(program).arg(h.pid);
    }
    QString text = QStringLiteral("使っているプログラム: %1").arg(named.join(QStringLiteral("、")));
    if (holders.size() > kNamed)
        text += QStringLiteral(" ほか %1 個").arg(holders.size() - kNamed);
    return text + QStringLiteral("。そのプログラムを終了してから、もう一度試してください。");
}

QString verbOf(CommError::Step step)
{
    // Only ApplySettings is worded as setting up; Open, Lock, ReadSettings and ModemLines all read
    // as opening.
    return step == CommError::Step::ApplySettings ? QStringLiteral("設定する")
                                                  : QStringLiteral("開く");
}

CommError lineLost(int err, const QString &device)
{
    // Transfer failures are always worded as the port having been closed; the code is HungUp only
    // for errnos that meansHangUp accepts.
    const bool hungUp = CommError::meansHangUp(err);
    const QString reason = hungUp
        ? QStringLiteral("回線が切断されました (アダプターが外された可能性があります)")
        : QStringLiteral("入出力エラー: %1").arg(systemText(err));
    return {
        hungUp ? CommError::HungUp : CommError::IoFailure,
        QStringLiteral("%1 との通信が途絶えたため、ポートを閉じました。%2").arg(device, reason)};
}

} // namespace

bool CommError::meansHangUp(int err)
{
    // These three errnos count as the line gone; any other errno during transfer becomes IoFailure
    // in lineLost.
    return err == EIO || err == ENXIO || err == ENODEV;
}

CommError CommError::fromSystemError(int err, Step step, const QString &device)
{
    // Transfer failures get their own wording and codes, ahead of the step-based switch below.
    if (step == Step::Transfer)
        return lineLost(err, device);
    // describe builds the common first line, with the system text after the reason; a remedy, when
    // given, follows a blank line.
    const auto describe = [&](const QString &reason, const QString &remedy = {}) {
        QString text = QStringLiteral("%1 を%2ことができません: %3 (%4)")
                           .arg(device, verbOf(step), reason, systemText(err));
        return remedy.isEmpty() ? text : text + QStringLiteral("\n\n") + remedy;
    };
    switch (err) {
    case ENOENT:
        return {
            DeviceMissing,
            describe(QStringLiteral("そのパスは存在しません"),
                     QStringLiteral(
                         "アダプターがつながっているか、パスに誤りがないか確かめてください。"))};
    case ENODEV:
    case ENXIO: return {DeviceMissing, describe(QStringLiteral("デバイスがありません"))};
    case EBUSY:
    // EWOULDBLOCK is refused as busy like EBUSY. portHoldersOf, looking through uucpLockFolders(),
    // supplies the holders to name.
    case EWOULDBLOCK:
        return {PortBusy,
                describe(QStringLiteral("他のプログラムが使用中です"),
                         holderText(portHoldersOf(device, uucpLockFolders())))};
    case EACCES:
    case EPERM:
        return {PermissionDenied,
                describe(QStringLiteral("アクセス権がありません"), permissionRemedy(device))};
    case ENOTTY:
        return {NotSerialDevice, describe(QStringLiteral("シリアル デバイスではありません"))};
    // EIO met while opening or setting up still maps to HungUp, the line going away as it opened.
    case EIO: return {HungUp, describe(QStringLiteral("回線が切断されました"))};
    default: return {IoFailure, describe(QStringLiteral("システム エラー"))};
    }
}

CommError CommError::portHeld(const QString &device, const QList<DeviceHolder> &holders)
{
    // Borrows EBUSY's system text although no call failed, so it reads the same as a busy refusal
    // from fromSystemError.
    return {PortBusy,
            QStringLiteral("%1 を開くことができません: 他のプログラムが使用中です (%2)\n\n%3")
                .arg(device, systemText(EBUSY), holderText(holders))};
}

CommError CommError::notTerminal(const QString &device, unsigned mode)
{
    QString kind;
    // Only the file-type bits of mode are compared. A character device, or any type not listed,
    // falls to the default wording.
    switch (mode & S_IFMT) {
    case S_IFREG: kind = QStringLiteral("通常のファイル"); break;
    case S_IFDIR: kind = QStringLiteral("ディレクトリ"); break;
    case S_IFIFO: kind = QStringLiteral("名前付きパイプ"); break;
    case S_IFSOCK: kind = QStringLiteral("ソケット"); break;
    case S_IFBLK: kind = QStringLiteral("ブロック デバイス"); break;
    default: kind = QStringLiteral("端末ではない文字デバイス"); break;
    }
    return {
        NotSerialDevice,
        QStringLiteral(
            "%1 を開くことができません: シリアル デバイスではありません (%2)。何も書き込んでいません。\n\n"
            "シリアル ポートのデバイス (/dev/ttyUSB0 など) を指定してください。")
            .arg(device, kind)};
}
