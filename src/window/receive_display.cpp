#include "window/receive_display.h"

#include <utility>

QString ReceiveDisplay::shown(const QString &received)
{
    // Each character gives at most one.
    QString out(received.size(), Qt::Uninitialized);
    QChar *to = out.data();
    const QChar *const begin = to;
    const auto put = [&](QChar c) { *to++ = c; };
    const auto lineBreak = [&] { *to++ = QLatin1Char('\n'); };
    for (const QChar c : received) {
        const char16_t u = c.unicode();
        const bool afterCr = std::exchange(m_afterCr, false);
        if (u >= 0x20 && u != 0x7F) {
            put(c);
        } else if (u == u'\n') {
            if (!afterCr)
                lineBreak();
        } else if (u == u'\r') {
            lineBreak();
            m_afterCr = true;
        } else if (u == u'\t') {
            put(c);
        } else {
            put(QChar(char16_t(u == 0x7F ? 0x2421 : 0x2400 + u)));
        }
    }
    out.truncate(to - begin);
    return out;
}
