// The text of quillet --list-ports: the ports in their numbering and which device is port 1 now.
//
// The first line, a comment starting with '#', says which device is port 1 and why, the line
// settings an open of it uses and why, and the line's encoding and why. Then one line
// a port, fields separated by one tab, never empty lines:
//   <number> <path> uart <type>
//   <number> <path> usb <vendor:product> <maker> <product> <serial>   (unknown fields empty)
//   <number> <path> com <friendly name>                              (Windows: COMn, as Device Manager names it)
//   <number> <path> tty                                              (sysfs says nothing more)
// The same system state always gives the same text. Only sysfs is read; nothing is opened.
#pragma once

#include "link/encoding_choice.h"
#include "link/port_choice.h"
#include "link/settings_choice.h"

#include <QString>

QString portListing(const PortChoice &choice, const SettingsChoice &settings,
                    const QString &settingsFile, const EncodingChoice &encoding = {},
                    const QString &sysRoot = QStringLiteral("/sys"),
                    const QString &devRoot = QStringLiteral("/dev"));
// The encoding in use and why, as the listing and --help say it: "shift_jis (named with
// --encoding)", "utf-8 (the default)".
QString encodingInUse(const EncodingChoice &encoding, const QString &settingsFile);
