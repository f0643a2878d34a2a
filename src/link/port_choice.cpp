/*
 * Chooses the device behind port 1. The order is a non-empty command-line value, then the trimmed
 * "port" setting, then the numbering. pathOf returns the named device only for port 1, and leaves
 * every other port, and port 1 under Numbering, to serialPortPath.
 */
#include "link/port_choice.h"

#include "serial/port_locator.h"

#include <QSettings>

PortChoice PortChoice::decide(const QString &commandLine, const QSettings &settings)
{
    // An empty command-line value counts as none here, unlike the encoding and settings choices.
    if (!commandLine.isEmpty())
        return {Source::CommandLine, commandLine};
    // An unquoted comma makes the ini reader split the value into a list: join it back.
    const QVariant value = settings.value(QLatin1String(SettingKey));
    const QString setting
        = (value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                    : value.toString())
              .trimmed();
    if (!setting.isEmpty())
        return {Source::Setting, setting};
    return {};
}

QString PortChoice::pathOf(int port, const QString &sysRoot, const QString &devRoot) const
{
    // For example, with a device named, pathOf(2) still gives serialPortPath(2, ...).
    if (port == 1 && source != Source::Numbering)
        return device;
    return serialPortPath(port, sysRoot, devRoot);
}
