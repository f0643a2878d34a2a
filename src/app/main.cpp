// Quillet: one window for testing a serial line by hand.
//
// The command line is read before any window exists: --help, --version, --list-ports and a
// refused command line print and end here, so none of them needs a display.
//
// However the program ends, the line is given back: closing the window closes the port; a stop
// signal (SIGTERM, SIGINT, SIGHUP, SIGQUIT) closes the window the same way, also while a message
// box is open, and then ends the process of that signal; exit() from inside Qt (the X server gone)
// and a crash give the saved settings back through LineRescue. On Windows the stop requests are
// the console's ctrl+C and ctrl+Break, the console closing, log-off and shutdown (StopSignals), and
// a log-off or shutdown seen by the window (Qt's commitDataRequest) closes the window the same way.
#include "app/command_line.h"
#include "app/console.h"
#include "app/port_listing.h"
#include "app/program_arguments.h"
#include "app/settings_file.h"
#include "app/stop_signals.h"
#include "link/encoding_choice.h"
#include "link/port_choice.h"
#include "link/settings_choice.h"
#include "serial/line_rescue.h"
#include "serial/system_device.h"
#include "window/app_icon.h"
#include "window/form1.h"
#include "window/qt_message_boxes.h"

#include <QApplication>
#include <QFontDatabase>
#include <QSettings>

#include <cstdio>
#include <optional>
#include <memory>

namespace {

// What the person chose for this run, each from the command line, the settings file or the default.
struct Choices
{
    PortChoice port;
    SettingsChoice lineSettings;
    EncodingChoice encoding;
};

// A refused choice printed as the program's error, naming where it came from; false if none.
template<typename Choice>
bool refused(const Choice &choice, bool fromCommandLine, const char *option, const char *entry,
             const QString &file)
{
    if (choice.error.isEmpty())
        return false;
    const QString where = fromCommandLine
        ? QString::fromLatin1(option)
        : QStringLiteral("the setting \"%1\" in %2").arg(QLatin1String(entry), file);
    print(stderr, QStringLiteral("quillet: %1: %2\n").arg(where, choice.error));
    return true;
}

// --help, --version and a refused command line: what they print and the exit status; nothing for
// the actions that go on (the window, --list-ports).
std::optional<int> answered(const CommandLine &line, const QSettings &settings,
                            const EncodingChoice &encoding)
{
    switch (line.action) {
    case CommandLine::Action::Refused:
        print(stderr,
              QStringLiteral("quillet: %1\nTry 'quillet --help' for more information.\n")
                  .arg(line.error));
        return 2;
    case CommandLine::Action::Help:
        print(stdout,
              CommandLine::help(settings.fileName(),
                                encoding.error.isEmpty()
                                    ? encodingInUse(encoding, settings.fileName())
                                    : QStringLiteral("none: the name asked for is unknown")));
        return 0;
    case CommandLine::Action::Version: print(stdout, CommandLine::version()); return 0;
    case CommandLine::Action::ListPorts:
    case CommandLine::Action::Run: break;
    }
    return std::nullopt;
}

// The window on the chosen port until it closes; the exit status, or the stop signal that closed it.
int runWindow(char *argv[], const Choices &chosen)
{
    int stoppedBy = 0;
    int status = 0;
    {
        // Qt's own command-line options are not taken (see command_line.h).
        int qtArgc = 1;
        QApplication app(qtArgc, argv);
        QApplication::setApplicationName(QStringLiteral("Quillet"));
        QApplication::setWindowIcon(quilletIcon());
        StopSignals stops;

        if (QFontDatabase::families(QFontDatabase::Japanese).isEmpty())
            std::fprintf(stderr,
                         "quillet: no font with Japanese characters is installed; "
                         "the window's texts will not show (install fonts-noto-cjk)\n");

        QtMessageBoxes boxes;
        const PortChoice port = chosen.port;
        Form1 form(
            boxes, [port](int number) { return port.pathOf(number); }, makeSystemDevice);
        // As the window's close button does; then every event loop ends, a modal box's too, and
        // a box that would open meanwhile does not.
        QObject::connect(&stops, &StopSignals::requested, &form, [&form](int signal) {
            form.close();
            QCoreApplication::exit(128 + signal);
        });
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                         [&form] { form.close(); });
        form.setLineSettings(chosen.lineSettings.text);
        form.setLineEncoding(chosen.encoding.encoding);
        form.show();
        status = app.exec();
        stoppedBy = stops.received();
    }
    if (stoppedBy)
        StopSignals::endAsAsked(stoppedBy);
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    LineRescue::install();
    useParentConsole();
    const CommandLine line = CommandLine::parse(programArguments(argc, argv));

    // The user's settings file, in the platform's usual place (settings_file.h).
    const std::unique_ptr<const QSettings> settingsFile = userSettings();
    const QSettings &settings = *settingsFile;
    const EncodingChoice encoding = EncodingChoice::decide(line.encoding, settings);
    if (const std::optional<int> status = answered(line, settings, encoding))
        return *status;
    if (settings.status() != QSettings::NoError)
        print(stderr,
              QStringLiteral("quillet: %1 cannot be read; its settings are not used\n")
                  .arg(settings.fileName()));
    const Choices chosen{PortChoice::decide(line.port, settings),
                         SettingsChoice::decide(line.settings, settings), encoding};
    const QString file = settings.fileName();
    if (refused(chosen.lineSettings,
                chosen.lineSettings.source == SettingsChoice::Source::CommandLine, "--settings",
                "settings", file)
        || refused(chosen.encoding, chosen.encoding.source == EncodingChoice::Source::CommandLine,
                   "--encoding", "encoding", file))
        return 2;
    if (line.action == CommandLine::Action::ListPorts) {
        print(stdout, portListing(chosen.port, chosen.lineSettings, file, chosen.encoding));
        return 0;
    }
    return runWindow(argv, chosen);
}
