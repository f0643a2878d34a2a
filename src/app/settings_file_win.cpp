/*
 * Reads quillet.ini under the APPDATA folder when that is absolute; otherwise it uses Qt's
 * user-scope INI file for quillet.
 */
#include "app/settings_file.h"

#include <QDir>

std::unique_ptr<const QSettings> userSettings()
{
    // A file there too, not the registry.
    const QString appData = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
    // An empty or relative APPDATA is not used.
    if (!appData.isEmpty() && QDir::isAbsolutePath(appData))
        return std::make_unique<const QSettings>(
            QDir::cleanPath(appData + QStringLiteral("/quillet/quillet.ini")),
            QSettings::IniFormat);
    return std::make_unique<const QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("quillet"), QStringLiteral("quillet"));
}
