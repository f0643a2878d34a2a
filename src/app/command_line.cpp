#include "app/command_line.h"

#include <QCommandLineParser>

CommandLine CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("DEVICE"));
    const QCommandLineOption listPorts(QStringLiteral("list-ports"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({port, listPorts, help, version});

    CommandLine line;
    const auto refuse = [&line](const QString &why) {
        line.action = Action::Refused;
        line.error = why;
        return line;
    };
    if (!parser.parse(QStringList{QStringLiteral("quillet")} + arguments))
        return refuse(parser.errorText());
    if (parser.isSet(help)) {
        line.action = Action::Help;
        return line;
    }
    if (parser.isSet(version)) {
        line.action = Action::Version;
        return line;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));
    const QStringList ports = parser.values(port);
    if (ports.size() > 1)
        return refuse(QStringLiteral("--port is given more than once."));
    if (!ports.isEmpty() && ports.constFirst().isEmpty())
        return refuse(QStringLiteral("--port needs a device path, such as /dev/ttyUSB0."));
    line.port = ports.value(0);
    line.action = parser.isSet(listPorts) ? Action::ListPorts : Action::Run;
    return line;
}

QString CommandLine::help(const QString &settingsFile)
{
    return QStringLiteral(
               "Usage: quillet [--port DEVICE]\n"
               "       quillet [--port DEVICE] --list-ports\n"
               "\n"
               "A window for testing a serial line by hand: its button opens port 1 at 9600 baud,\n"
               "8 data bits, no parity, 1 stop bit, and sends the text followed by a carriage\n"
               "return; whatever arrives is shown.\n"
               "\n"
               "Options:\n"
               "  --port DEVICE   use DEVICE as port 1 on this run: a path such as /dev/ttyUSB0,\n"
               "                  or a /dev/serial/by-id/... link that survives re-plugging\n"
               "  --list-ports    print the serial ports in their numbering and which device\n"
               "                  is port 1 now, then exit; nothing is opened\n"
               "  -h, --help      print this help and exit\n"
               "  --version       print the version and exit\n"
               "\n"
               "Port 1 is the --port DEVICE if given, else the setting \"port\" in\n"
               "  %1\n"
               "(a line such as port=/dev/ttyUSB0; empty means none), else the first port of\n"
               "the numbering: the built-in UARTs the kernel reports as real, then USB serial\n"
               "adapters (ttyUSB), then CDC-ACM devices (ttyACM), each in numeric order.\n")
        .arg(settingsFile);
}

QString CommandLine::version()
{
    return QStringLiteral("quillet %1\n").arg(QStringLiteral(QUILLET_VERSION));
}
