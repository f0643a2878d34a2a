/*
 * Skips an empty maker or product, so one alone has no stray space.
 */
#include "serial/port_details.h"

#include <QStringList>

QString PortDetails::makerAndProduct() const
{
    QStringList parts;
    for (const QString &part : {manufacturer, product}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char(' '));
}
