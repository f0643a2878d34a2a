// Quillet: one window for testing a serial line by hand.
#include "window/app_icon.h"
#include "window/form1.h"
#include "window/qt_message_boxes.h"

#include <QApplication>
#include <QFontDatabase>

#include <cstdio>

// Starts the application: sets its name, which untitled message boxes show as their title, and its
// icon; warns on stderr when no installed font covers Japanese; then shows one Form1 whose message
// boxes are Qt dialogs, and runs the event loop until it ends.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    QApplication::setWindowIcon(quilletIcon());

    if (QFontDatabase::families(QFontDatabase::Japanese).isEmpty())
        std::fprintf(stderr, "quillet: no font with Japanese characters is installed; "
                             "the window's texts will not show (install fonts-noto-cjk)\n");

    QtMessageBoxes boxes;
    Form1 form(boxes);
    form.show();
    return app.exec();
}
