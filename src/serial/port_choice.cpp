/*
 * The command line wins over the trimmed setting under SettingKey; with neither, a
 * default-constructed choice is returned.
 */
#include "serial/port_choice.h"

#include "serial/port_locator.h"

#include <QSettings>

PortChoice PortChoice::decide(const QString &commandLine, const QSettings &settings)
{
    if (!commandLine.isEmpty())
        return {Source::CommandLine, commandLine};
    const QString setting = settings.value(QLatin1String(SettingKey)).toString().trimmed();
    if (!setting.isEmpty())
        return {Source::Setting, setting};
    return {};
}

QString PortChoice::pathOf(int port, const QString &sysRoot, const QString &devRoot) const
{
    // Only port 1 takes the chosen device, and not under Numbering; other ports come from
    // serialPortPath().
    if (port == 1 && source != Source::Numbering)
        return device;
    return serialPortPath(port, sysRoot, devRoot);
}
