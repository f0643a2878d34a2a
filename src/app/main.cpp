// Quillet: one window for testing a serial line by hand.
//
// The command line is read before any window exists: --help, --version, --list-ports and a
// refused command line print and end here, so none of them needs a display.
#include "app/command_line.h"
#include "app/console.h"
#include "app/port_listing.h"
#include "link/port_choice.h"
#include "serial/system_device.h"
#include "window/app_icon.h"
#include "window/form1.h"
#include "window/qt_message_boxes.h"

#include <QApplication>
#include <QFontDatabase>
#include <QSettings>

#include <cstdio>

namespace {

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

int main(int argc, char *argv[])
{
    useParentConsole();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = CommandLine::parse(arguments);

    // The user's settings file, in the platform's usual place: ~/.config/quillet/quillet.conf, or
    // %APPDATA%\quillet\quillet.ini on Windows (a file there too, not the registry).
#ifdef Q_OS_WIN
    constexpr QSettings::Format settingsFormat = QSettings::IniFormat;
#else
    constexpr QSettings::Format settingsFormat = QSettings::NativeFormat;
#endif
    const QSettings settings(settingsFormat, QSettings::UserScope, QStringLiteral("quillet"),
                             QStringLiteral("quillet"));
    switch (line.action) {
    case CommandLine::Action::Refused:
        print(stderr, QStringLiteral("quillet: %1\nTry 'quillet --help' for more information.\n").arg(line.error));
        return 2;
    case CommandLine::Action::Help:
        print(stdout, CommandLine::help(settings.fileName()));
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
    if (line.action == CommandLine::Action::ListPorts) {
        print(stdout, portListing(choice, settings.fileName()));
        return 0;
    }

    // Qt's own command-line options are not taken (see command_line.h).
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    QApplication::setWindowIcon(quilletIcon());

    if (QFontDatabase::families(QFontDatabase::Japanese).isEmpty())
        std::fprintf(stderr, "quillet: no font with Japanese characters is installed; "
                             "the window's texts will not show (install fonts-noto-cjk)\n");

    QtMessageBoxes boxes;
    Form1 form(boxes, [choice](int port) { return choice.pathOf(port); },
               makeSystemDevice);
    // Log-off, shutdown and the console's ctrl+C close the window, and so the port, as its close
    // button does.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form] { form.close(); });
    closeOnConsoleEnd([&form] { form.close(); });
    form.show();
    return app.exec();
}
