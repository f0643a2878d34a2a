// EncodingChoice: the line's character encoding on this run, and where it comes from.
//
// --encoding on the command line wins; else the setting "encoding" in the user's settings file
// (the same file as "port" and "settings"; an empty or blank value means none); else UTF-8. A
// name that is not one of the encodings' names or aliases (line_encoding.h, any case) is refused
// here, before any window exists: `error` then says so in Japanese and lists the names, and
// `encoding` stays UTF-8. Nothing here throws or opens a device.
#pragma once

#include "serial/line_encoding.h"

#include <QString>

class QSettings;

struct EncodingChoice
{
    enum class Source { Default, CommandLine, Setting };

    static constexpr const char *SettingKey = "encoding";

    Source source = Source::Default;
    LineEncoding encoding = LineEncoding::Utf8;
    QString error; // the reason the chosen name is refused; empty when it is taken

    static EncodingChoice decide(const QString &commandLine, const QSettings &settings);
    // The refusal of `name`, with the names that are taken.
    static QString unknownName(const QString &name);
};
