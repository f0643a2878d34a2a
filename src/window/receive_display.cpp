#include "window/receive_display.h"

#include <utility>

QString ReceiveDisplay::shown(const QString &received)
{
    QString out;
    out.reserve(received.size());
    for (const QChar c : received) {
        const char16_t u = c.unicode();
        const bool afterCr = std::exchange(m_afterCr, false);
        if (u == u'\n') {
            if (!afterCr)
                out += QLatin1Char('\n');
        } else if (u == u'\r') {
            out += QLatin1Char('\n');
            m_afterCr = true;
        } else if (u == u'\t') {
            out += c;
        } else if (u < 0x20) {
            out += QChar(char16_t(0x2400 + u));
        } else if (u == 0x7F) {
            out += QChar(char16_t(0x2421));
        } else {
            out += c;
        }
    }
    return out;
}
