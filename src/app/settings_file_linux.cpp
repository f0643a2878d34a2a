/*
 * Qt's native user-scope settings for organization and application "quillet", held const.
 */
#include "app/settings_file.h"

std::unique_ptr<const QSettings> userSettings()
{
    return std::make_unique<const QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("quillet"), QStringLiteral("quillet"));
}
