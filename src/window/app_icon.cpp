#include "window/app_icon.h"

#include <QPixmap>

QIcon quilletIcon()
{
    Q_INIT_RESOURCE(icons); // the images live in a static library
    QIcon icon;
    for (const char *name :
         {":/icons/quillet-32-mono.xpm", ":/icons/quillet-32.xpm", ":/icons/quillet-16.xpm"})
        icon.addPixmap(QPixmap(QString::fromLatin1(name)));
    return icon;
}
