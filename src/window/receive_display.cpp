#include "window/receive_display.h"

#include <utility>

QString ReceiveDisplay::shown(const QString &received)
{
    // Never longer than what was received: each character gives at most one.
    QString out(received.size(), Qt::Uninitialized);
    QChar *to = out.data();
    const QChar *const begin = to;
    for (const QChar c : received) {
        const char16_t u = c.unicode();
        const bool afterCr = std::exchange(m_afterCr, false);
        if (u >= 0x20 && u != 0x7F) {
            *to++ = c;
        } else if (u == u'\n') {
            if (!afterCr)
                *to++ = QLatin1Char('\n');
        } else if (u == u'\r') {
            *to++ = QLatin1Char('\n');
            m_afterCr = true;
        } else if (u == u'\t') {
            *to++ = c;
        } else {
            *to++ = QChar(char16_t(u == 0x7F ? 0x2421 : 0x2400 + u));
        }
    }
    out.truncate(to - begin);
    return out;
}
