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
#include <memory>

int main(int argc, char *argv[])
{
    LineRescue::install();
    useParentConsole();
    const CommandLine line = CommandLine::parse(programArguments(argc, argv));

    // The user's settings file, in the platform's usual place (settings_file.h).
    const std::unique_ptr<const QSettings> settingsFile = userSettings();
    const QSettings &settings = *settingsFile;
    const EncodingChoice encoding = EncodingChoice::decide(line.encoding, settings);
    switch (line.action) {
    case CommandLine::Action::Refused:
        print(stderr, QStringLiteral("quillet: %1\nTry 'quillet --help' for more information.\n").arg(line.error));
        return 2;
    case CommandLine::Action::Help:
        print(stdout, CommandLine::help(settings.fileName(), encoding.error.isEmpty()
                                                                 ? encodingInUse(encoding, settings.fileName())
                                                                 : QStringLiteral("none: the name asked for is unknown")));
        return 0;
    case CommandLine::Action::Version:
        print(stdout, CommandLine::version());
        return 0;
    case CommandLine::Action::ListPorts:
    case CommandLine::Action::Run:
        break;
    }
    if (settings.status() != QSettings::NoError)
        print(stderr, QStringLiteral("quillet: %1 cannot be read; its settings are not used\n").arg(settings.fileName()));
    const PortChoice choice = PortChoice::decide(line.port, settings);
    const SettingsChoice lineSettings = SettingsChoice::decide(line.settings, settings);
    if (!lineSettings.error.isEmpty()) {
        const QString where = lineSettings.source == SettingsChoice::Source::CommandLine
            ? QStringLiteral("--settings")
            : QStringLiteral("the setting \"settings\" in %1").arg(settings.fileName());
        print(stderr, QStringLiteral("quillet: %1: %2\n").arg(where, lineSettings.error));
        return 2;
    }
    if (!encoding.error.isEmpty()) {
        const QString where = encoding.source == EncodingChoice::Source::CommandLine
            ? QStringLiteral("--encoding")
            : QStringLiteral("the setting \"encoding\" in %1").arg(settings.fileName());
        print(stderr, QStringLiteral("quillet: %1: %2\n").arg(where, encoding.error));
        return 2;
    }
    if (line.action == CommandLine::Action::ListPorts) {
        print(stdout, portListing(choice, lineSettings, settings.fileName(), encoding));
        return 0;
    }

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
            std::fprintf(stderr, "quillet: no font with Japanese characters is installed; "
                                 "the window's texts will not show (install fonts-noto-cjk)\n");

        QtMessageBoxes boxes;
        Form1 form(boxes, [choice](int port) { return choice.pathOf(port); },
                   makeSystemDevice);
        // As the window's close button does; then every event loop ends, a modal box's too, and
        // a box that would open meanwhile does not.
        QObject::connect(&stops, &StopSignals::requested, &form, [&form](int signal) {
            form.close();
            QCoreApplication::exit(128 + signal);
        });
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form] { form.close(); });
        form.setLineSettings(lineSettings.text);
        form.setLineEncoding(encoding.encoding);
        form.show();
        status = app.exec();
        stoppedBy = stops.received();
    }
    if (stoppedBy)
        StopSignals::endAsAsked(stoppedBy);
    return status;
}
