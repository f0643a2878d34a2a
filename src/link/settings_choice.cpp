/*
 * Chooses the line settings text with the same precedence as the encoding choice, then checks it
 * with LineSettings::parse. A CommError from parse is caught here and turned into error.
 */
#include "link/settings_choice.h"

#include "serial/comm_error.h"
#include "serial/line_settings.h"

#include <QSettings>
#include <QStringList>

SettingsChoice SettingsChoice::decide(const QString &commandLine, const QSettings &settings)
{
    SettingsChoice choice;
    // A non-null but empty command-line value is kept and left for parse to judge.
    if (!commandLine.isNull()) {
        choice.source = Source::CommandLine;
        choice.text = commandLine;
    } else {
        // An unquoted comma makes the ini reader split the value into a list: join it back.
        const QVariant value = settings.value(QLatin1String(SettingKey));
        const QString setting = value.typeId() == QMetaType::QStringList
            ? value.toStringList().join(QLatin1Char(','))
            : value.toString();
        if (setting.trimmed().isEmpty())
            return choice;
        choice.source = Source::Setting;
        choice.text = setting;
    }
    // Only the check matters: the parse result is discarded. text stays as written, or is cleared
    // while error takes the refusal's description.
    try {
        LineSettings::parse(choice.text);
    } catch (const CommError &e) {
        choice.error = e.description();
        choice.text.clear();
    }
    return choice;
}
