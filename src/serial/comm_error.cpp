#include "serial/comm_error.h"

#include <cerrno>
#include <cstring>

CommError::CommError(Code code, QString description)
    : m_code(code), m_description(std::move(description)),
      m_what(QStringLiteral("%1: %2").arg(int(code)).arg(m_description).toStdString())
{
}

CommError CommError::fromErrno(int err, const QString &device, const QString &action)
{
    const QString system = QString::fromLocal8Bit(std::strerror(err));
    const auto describe = [&](const QString &reason) {
        return QStringLiteral("%1 を%2ことができません: %3 (%4)").arg(device, action, reason, system);
    };
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return {DeviceMissing, describe(QStringLiteral("デバイスがありません"))};
    case EBUSY:
    case EWOULDBLOCK:
        return {PortBusy, describe(QStringLiteral("他のプログラムが使用中です"))};
    case EACCES:
    case EPERM:
        return {PermissionDenied, describe(QStringLiteral("アクセス権がありません"))};
    case ENOTTY:
        return {NotSerialDevice, describe(QStringLiteral("シリアル デバイスではありません"))};
    case EIO:
        return {HungUp, describe(QStringLiteral("回線が切断されました"))};
    default:
        return {IoFailure, describe(QStringLiteral("システム エラー"))};
    }
}
