// PortChoice: which device port 1 names on this run.
//
// A device named on the command line wins; else the setting "port" in the user's settings (an
// empty or blank value means none); else port 1 is the first of the numbering (port_locator.h).
// Every other port number keeps the numbering. The named device is taken as written, a path;
// whether it exists is for the open to find out and report. Nothing here throws or opens a device.
#pragma once

#include <QString>

class QSettings;

struct PortChoice
{
    enum class Source { Numbering, CommandLine, Setting };

    Source source = Source::Numbering;
    QString device; // the named device; empty with Numbering

    static constexpr const char *SettingKey = "port";

    static PortChoice decide(const QString &commandLine, const QSettings &settings);

    // The device port `port` names under this choice; empty when there is none.
    QString pathOf(int port, const QString &sysRoot = QStringLiteral("/sys"),
                   const QString &devRoot = QStringLiteral("/dev")) const;
};
