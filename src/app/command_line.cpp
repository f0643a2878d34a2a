/*
 * Turns the program's arguments into one action with its port, line settings and encoding, and
 * writes the help and version texts. parse checks in a fixed order (parse errors, help, version,
 * stray arguments, then each option's count and emptiness), and the first failure yields a Refused
 * line carrying its message. Option values are kept as text only: whether the settings or the
 * encoding name are valid is not checked here.
 */
#include "app/command_line.h"

#include "serial/line_settings.h"

#include <QCommandLineParser>

// An empty list gives Run with no port, settings or encoding. Options taking a value are declared
// with a value name and an empty description, as the parser's own help text is never used.
CommandLine CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // In this mode a single dash before a word reads it as a long option, so -port and --port are
    // the same, and -h still matches help's short name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("DEVICE"));
    const QCommandLineOption lineSettings(QStringLiteral("settings"), QString(),
                                          QStringLiteral("SETTINGS"));
    const QCommandLineOption encoding(QStringLiteral("encoding"), QString(),
                                      QStringLiteral("NAME"));
    const QCommandLineOption listPorts(QStringLiteral("list-ports"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({port, lineSettings, encoding, listPorts, help, version});

    CommandLine line;
    // Marks the line Refused with the message and returns a copy, so each check can end parse in
    // one statement.
    const auto refuse = [&line](const QString &why) {
        line.action = Action::Refused;
        line.error = why;
        return line;
    };
    // QCommandLineParser treats the first element as the program name, so one is put before the
    // arguments; unknown options and missing values fail here.
    if (!parser.parse(QStringList{QStringLiteral("quillet")} + arguments))
        return refuse(parser.errorText());
    // Help is answered before every later check, so --help with a stray argument or a doubled
    // option still prints help.
    if (parser.isSet(help)) {
        line.action = Action::Help;
        // Two or more --encoding values are ignored here rather than refused, leaving the encoding
        // empty.
        if (parser.values(encoding).size() == 1)
            line.encoding = parser.value(encoding); // --help names the encoding it would use
        return line;
    }
    if (parser.isSet(version)) {
        line.action = Action::Version;
        return line;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("Unexpected argument '%1'.")
                          .arg(parser.positionalArguments().constFirst()));
    // values returns one entry per occurrence, so a repeated option shows up as a list longer than
    // one.
    const QStringList ports = parser.values(port);
    if (ports.size() > 1)
        return refuse(QStringLiteral("--port is given more than once."));
    // An explicitly empty value, as in --port=, is refused; with no --port at all, value(0) below
    // yields an empty port.
    if (!ports.isEmpty() && ports.constFirst().isEmpty())
        return refuse(QStringLiteral("--port needs a device path, such as /dev/ttyUSB0."));
    line.port = ports.value(0);
    const QStringList settings = parser.values(lineSettings);
    if (settings.size() > 1)
        return refuse(QStringLiteral("--settings is given more than once."));
    // A value of only blanks is refused, but a value that passes is stored untrimmed.
    if (!settings.isEmpty() && settings.constFirst().trimmed().isEmpty())
        return refuse(QStringLiteral("--settings needs line settings, such as 115200,n,8,1."));
    if (!settings.isEmpty())
        line.settings = settings.constFirst();
    const QStringList encodings = parser.values(encoding);
    if (encodings.size() > 1)
        return refuse(QStringLiteral("--encoding is given more than once."));
    if (!encodings.isEmpty() && encodings.constFirst().trimmed().isEmpty())
        return refuse(
            QStringLiteral("--encoding needs a name: utf-8, shift_jis, euc-jp or iso-2022-jp."));
    if (!encodings.isEmpty())
        line.encoding = encodings.constFirst();
    // --list-ports takes effect only after every option has passed, so it never acts on refused
    // input.
    line.action = parser.isSet(listPorts) ? Action::ListPorts : Action::Run;
    return line;
}

// %1 is the settings file and %2 the encoding; the multi-argument arg replaces every %3, which
// appears twice, with the default line settings.
QString CommandLine::help(const QString &settingsFile, const QString &encoding)
{
    return QStringLiteral(
               "Usage: quillet [--port DEVICE] [--settings SETTINGS] [--encoding NAME]\n"
               "       quillet [--port DEVICE] [--settings SETTINGS] [--encoding NAME] --list-ports\n"
               "\n"
               "A window for testing a serial line by hand: its button opens port 1 at the line\n"
               "settings in use, by default %3 (baud,parity,data,stop), and sends\n"
               "the text followed by a carriage return; whatever arrives is shown.\n"
               "\n"
               "Options:\n"
               "  --port DEVICE        use DEVICE as port 1 on this run: a path such as\n"
               "                       /dev/ttyUSB0, or a /dev/serial/by-id/... link that\n"
               "                       survives re-plugging\n"
               "  --settings SETTINGS  the line settings on this run, as BAUD,PARITY,DATA,STOP:\n"
               "                       a rate from 1 to 20000000 (any rate the driver can make,\n"
               "                       such as 115200, 250000 or 31250), parity n, e, o, m or s,\n"
               "                       5 to 8 data bits, 1 or 2 stop bits; e.g. 115200,n,8,1\n"
               "  --encoding NAME      the line's character encoding on this run, for what is\n"
               "                       sent and what is received: utf-8 (the default),\n"
               "                       shift_jis (Windows-31J, code page 932), euc-jp or\n"
               "                       iso-2022-jp, in any case; also utf8, sjis, cp932,\n"
               "                       windows-31j, eucjp, jis\n"
               "  --list-ports         print the serial ports in their numbering, which device\n"
               "                       is port 1 now and the settings in use, then exit;\n"
               "                       nothing is opened\n"
               "  -h, --help           print this help and exit\n"
               "  --version            print the version and exit\n"
               "\n"
               "Port 1 is the --port DEVICE if given, else the setting \"port\" in\n"
               "  %1\n"
               "(a line such as port=/dev/ttyUSB0; empty means none), else the first port of\n"
               "the numbering: the built-in UARTs the kernel reports as real, then USB serial\n"
               "adapters (ttyUSB), then CDC-ACM devices (ttyACM), each in numeric order.\n"
               "The line settings are --settings if given, else the setting \"settings\" in the\n"
               "same file (a line such as settings=\"115200,n,8,1\"; empty means none), else\n"
               "%3. Settings that are not line settings are refused before the window\n"
               "opens; a rate the device cannot make is refused when the port opens.\n"
               "The encoding is --encoding if given, else the setting \"encoding\" in the same\n"
               "file (a line such as encoding=shift_jis; empty means none), else utf-8; an\n"
               "unknown name is refused before the window opens. A character the encoding\n"
               "cannot write is never replaced: the send is refused and nothing goes out.\n"
               "Encoding in use: %2\n")
        .arg(settingsFile, encoding, LineSettings::defaultText());
}

QString CommandLine::version()
{
    // QUILLET_VERSION must expand to a string literal for QStringLiteral to accept it.
    return QStringLiteral("quillet %1\n").arg(QStringLiteral(QUILLET_VERSION));
}
