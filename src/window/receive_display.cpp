#include "window/receive_display.h"

#include <algorithm>
#include <utility>

namespace {

// The most one received character can give: a line break and "‹U+10FFFF›".
constexpr qsizetype MostShownPerCharacter = 11;

bool isNoncharacter(char32_t c)
{
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Whether the box would hide `c`, break the line at it or reorder the text around it.
bool shownAsCode(char32_t c)
{
    if (c < 0xA0)
        return c >= 0x80; // C1 controls
    if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter
        || isNoncharacter(c))
        return true;
    return QChar::category(c) == QChar::Other_Format;
}

} // namespace

QString ReceiveDisplay::shown(const QString &received)
{
    // Nearly every character gives one, plus a break for every LongestLine of them; the rest grow
    // the room as they come.
    QString out(received.size() + received.size() / LongestLine + MostShownPerCharacter, Qt::Uninitialized);
    QChar *to = out.data();
    const auto makeRoom = [&] {
        const qsizetype used = to - out.constData();
        if (out.size() - used >= MostShownPerCharacter)
            return;
        out.resize(std::max(2 * out.size(), used + MostShownPerCharacter));
        to = out.data() + used;
    };
    const auto lineBreak = [&] {
        *to++ = QLatin1Char('\n');
        m_column = 0;
    };
    // Starts a new line first if this one is full, so nothing put in one call is split.
    const auto startPut = [&](qsizetype length) {
        if (m_column >= LongestLine)
            lineBreak();
        m_column += length;
    };
    const auto put = [&](char32_t c) {
        if (QChar::requiresSurrogates(c)) {
            startPut(2);
            *to++ = QChar(QChar::highSurrogate(c));
            *to++ = QChar(QChar::lowSurrogate(c));
        } else {
            startPut(1);
            *to++ = QChar(char16_t(c));
        }
    };
    const auto putCode = [&](char32_t c) {
        constexpr char16_t digits[] = u"0123456789ABCDEF";
        const int width = c > 0xFFFF ? (c > 0xFFFFF ? 6 : 5) : 4;
        startPut(4 + width);
        *to++ = QChar(u'\u2039');
        *to++ = QLatin1Char('U');
        *to++ = QLatin1Char('+');
        for (int shift = 4 * (width - 1); shift >= 0; shift -= 4)
            *to++ = QChar(digits[(c >> shift) & 0xF]);
        *to++ = QChar(u'\u203A');
    };
    const auto show = [&](char32_t c) {
        makeRoom();
        const bool afterCr = std::exchange(m_afterCr, false);
        if (c >= 0x20 && c < 0x7F) {
            put(c);
        } else if (c == u'\n') {
            if (!afterCr)
                lineBreak();
        } else if (c == u'\r') {
            lineBreak();
            m_afterCr = true;
        } else if (c == u'\t') {
            put(c);
        } else if (c < 0x20 || c == 0x7F) {
            put(c == 0x7F ? 0x2421 : 0x2400 + c);
        } else if (shownAsCode(c)) {
            putCode(c);
        } else {
            put(c);
        }
    };

    for (const QChar c : received) {
        if (!m_highSurrogate.isNull()) {
            const QChar high = std::exchange(m_highSurrogate, QChar());
            if (c.isLowSurrogate()) {
                show(QChar::surrogateToUcs4(high, c));
                continue;
            }
            show(high.unicode()); // a lone half passes as it is
        }
        if (c.isHighSurrogate())
            m_highSurrogate = c;
        else
            show(c.unicode());
    }
    out.truncate(to - out.constData());
    return out;
}
