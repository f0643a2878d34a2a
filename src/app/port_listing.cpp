/*
 * Builds the --list-ports text from several parts. serialPortPaths gives the ordered paths, and
 * PortChoice gives the device that is port 1. The first line gives that device, its line settings
 * and its encoding, each with its source. Then one tab-separated line per path carries the fields
 * read through portDetails. encodingInUse is also what --help prints for the encoding.
 */
#include "app/port_listing.h"

#include "serial/port_details.h"
#include "serial/port_locator.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// A USB port gives five tab-joined fields, and empty ones still take their place. An Unknown kind
// falls through to "com" with its friendly name, or to a bare "tty" without one.
QString fieldsOf(const PortDetails &d)
{
    switch (d.kind) {
    case PortDetails::Kind::Uart: return QStringLiteral("uart\t") + d.uartType;
    case PortDetails::Kind::Usb:
        return QStringList{QStringLiteral("usb"), d.vendorId + QLatin1Char(':') + d.productId,
                           d.manufacturer, d.product, d.serial}
            .join(QLatin1Char('\t'));
    case PortDetails::Kind::Unknown: break;
    }
    if (!d.friendlyName.isEmpty())
        return QStringLiteral("com\t") + d.friendlyName;
    return QStringLiteral("tty");
}

// The same device, by the node a path leads to.
bool sameDevice(const QString &a, const QString &b)
{
    // Equal text matches at once; otherwise both paths are resolved through links. A path that
    // cannot be resolved has an empty canonical path, which never matches.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return a == b || (!ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath());
}

} // namespace

QString encodingInUse(const EncodingChoice &encoding, const QString &settingsFile)
{
    QString why;
    switch (encoding.source) {
    case EncodingChoice::Source::CommandLine: why = QStringLiteral("named with --encoding"); break;
    case EncodingChoice::Source::Setting:
        why = QStringLiteral("the setting \"encoding\" in %1").arg(settingsFile);
        break;
    case EncodingChoice::Source::Default: why = QStringLiteral("the default"); break;
    }
    return QStringLiteral("%1 (%2)").arg(lineencoding::nameOf(encoding.encoding), why);
}

QString portListing(const PortChoice &choice, const SettingsChoice &settings,
                    const QString &settingsFile, const EncodingChoice &encoding,
                    const QString &sysRoot, const QString &devRoot)
{
    const QStringList paths = serialPortPaths(sysRoot, devRoot);
    // pathOf(1) with the same roots as the listing gives the device port 1 means now. When it is
    // empty, the first line reports that no port was found.
    const QString port1 = choice.pathOf(1, sysRoot, devRoot);

    QString why;
    switch (choice.source) {
    case PortChoice::Source::CommandLine: why = QStringLiteral("named with --port"); break;
    case PortChoice::Source::Setting:
        why = QStringLiteral("the setting \"port\" in %1").arg(settingsFile);
        break;
    case PortChoice::Source::Numbering: why = QStringLiteral("the first of the numbering"); break;
    }
    // For a port named with --port or by the setting, each listed path that is the same device
    // appends its number. serialPortNumber is given the path and its 1-based position. A Numbering
    // choice appends nothing.
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (choice.source != PortChoice::Source::Numbering && sameDevice(port1, paths[i]))
            why += QStringLiteral(", number %1 below").arg(serialPortNumber(paths[i], int(i + 1)));
    }
    QString settingsWhy;
    switch (settings.source) {
    case SettingsChoice::Source::CommandLine:
        settingsWhy = QStringLiteral("named with --settings");
        break;
    case SettingsChoice::Source::Setting:
        settingsWhy = QStringLiteral("the setting \"settings\" in %1").arg(settingsFile);
        break;
    case SettingsChoice::Source::Default: settingsWhy = QStringLiteral("the default"); break;
    }
    // The settings text is trimmed of surrounding spaces. Both forms of the first line share this
    // tail, which ends the line.
    const QString line
        = QStringLiteral("; settings %1 (%2); encoding %3\n")
              .arg(settings.text.trimmed(), settingsWhy, encodingInUse(encoding, settingsFile));
    QString text = port1.isEmpty()
        ? QStringLiteral("# port 1: none (no serial port found; name a device with --port)") + line
        : QStringLiteral("# port 1: %1 (%2)").arg(port1, why) + line;
    for (qsizetype i = 0; i < paths.size(); ++i)
        text += QStringLiteral("%1\t%2\t%3\n")
                    .arg(serialPortNumber(paths[i], int(i + 1)))
                    .arg(paths[i], fieldsOf(portDetails(paths[i], sysRoot)));
    return text;
}
