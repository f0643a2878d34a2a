// SettingsChoice: the line settings on this run, and where they come from.
//
// --settings on the command line wins; else the setting "settings" in the user's settings file
// (the same file as "port"; an empty or blank value means none); else the default,
// LineSettings::defaultText(). The chosen text is checked by LineSettings::parse, the very rule
// the control's Settings property uses, so what the property would refuse is refused here, before
// any window exists: `error` then holds the reason and `text` is empty. Otherwise `text` is the
// settings as written, for the link control to write to Settings. Nothing here throws or opens a
// device.
#pragma once

#include "serial/line_settings.h"

#include <QString>

class QSettings;

struct SettingsChoice
{
    enum class Source { Default, CommandLine, Setting };

    static constexpr const char *SettingKey = "settings";

    Source source = Source::Default;
    QString text = LineSettings::defaultText();
    QString error; // the reason the chosen text is refused; empty when it is taken

    static SettingsChoice decide(const QString &commandLine, const QSettings &settings);
};
