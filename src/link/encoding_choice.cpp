/*
 * Picks the line encoding for this run. A non-null command-line name is used; otherwise the
 * "encoding" setting is used; otherwise the default from the header is returned untouched, with
 * source Default. The chosen name goes through lineencoding::fromName, and an unknown name keeps
 * UTF-8 and fills error.
 */
#include "link/encoding_choice.h"

#include <QSettings>

EncodingChoice EncodingChoice::decide(const QString &commandLine, const QSettings &settings)
{
    EncodingChoice choice;
    QString name = commandLine;
    // The test is null, not empty, so an empty --encoding value still counts as given and is
    // looked up, while a blank setting means none.
    if (!commandLine.isNull()) {
        choice.source = Source::CommandLine;
    } else {
        name = settings.value(QLatin1String(SettingKey)).toString();
        if (name.trimmed().isEmpty())
            return choice;
        choice.source = Source::Setting;
    }
    if (const std::optional<LineEncoding> encoding = lineencoding::fromName(name))
        choice.encoding = *encoding;
    else
        choice.error = unknownName(name);
    return choice;
}

QString EncodingChoice::unknownName(const QString &name)
{
    // %1 is the refused name as written; %2 is every name from lineencoding::names(), joined with
    // commas.
    return QStringLiteral(
               "文字コード「%1」はありません。使える名前: %2 "
               "(大文字小文字は問いません。別名: utf8, sjis, cp932, windows-31j, eucjp, jis)")
        .arg(name, lineencoding::names().join(QStringLiteral(", ")));
}
