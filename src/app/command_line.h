// CommandLine: what the program was asked to do, read from its arguments before any window exists.
//
// parse() takes the arguments without the program name and never exits or prints: an unknown
// option, a missing or empty DEVICE, SETTINGS or NAME or a stray argument gives Action::Refused
// with the reason in `error`. --help and --version win over everything else; --list-ports may come
// with --port, --settings and --encoding. Whether SETTINGS are line settings is for SettingsChoice
// to say, whether NAME is an encoding for EncodingChoice.
// Qt's own options (-platform, -style, ...) are not taken: its environment variables are.
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine
{
    enum class Action { Run, ListPorts, Help, Version, Refused };

    Action action = Action::Run;
    QString port;     // --port's DEVICE; empty when not given
    QString settings; // --settings' SETTINGS; null when not given
    QString encoding; // --encoding's NAME; null when not given
    QString error;    // with Refused

    static CommandLine parse(const QStringList &arguments);

    // The text of --help; `settingsFile` is where the settings "port", "settings" and "encoding"
    // are read from, `encoding` the line's encoding on this run and where it comes from.
    static QString help(const QString &settingsFile,
                        const QString &encoding = QStringLiteral("utf-8 (the default)"));
    static QString version();
};
