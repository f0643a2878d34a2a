#include "window/receive_display.h"

#include <algorithm>
#include <bitset>
#include <utility>

namespace {

// The most one received character can give: "‹U+10FFFF›".
constexpr qsizetype MostShownPerCharacter = 10;

bool isNoncharacter(char32_t c)
{
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Whether the box would hide `c`, break the line at it or reorder the text around it.
bool shownAsCode(char32_t c)
{
    if (c < 0xA0)
        return c >= 0x80; // C1 controls
    if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator
        || c == QChar::ObjectReplacementCharacter || isNoncharacter(c))
        return true;
    return QChar::category(c) == QChar::Other_Format;
}

// Which characters up to U+FFFF pass unchanged (a surrogate does not: it waits for its other
// half). Worked out once, so that the common case costs one look-up.
const std::bitset<0x10000> &passingUnchanged()
{
    static const std::bitset<0x10000> table = [] {
        std::bitset<0x10000> passes;
        for (char32_t c = 0x20; c < 0x10000; ++c)
            passes[c] = c != 0x7F && !QChar::isSurrogate(c) && !shownAsCode(c);
        return passes;
    }();
    return table;
}

// Writes `c` at `to` as one or two UTF-16 units; returns where the next goes.
QChar *writeCharacter(QChar *to, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        *to++ = QChar(QChar::highSurrogate(c));
        *to++ = QChar(QChar::lowSurrogate(c));
    } else {
        *to++ = QChar(char16_t(c));
    }
    return to;
}

// Writes the code of `c` at `to`, as ‹U+XXXX› with four to six hex digits; returns where the next
// goes.
QChar *writeCode(QChar *to, char32_t c)
{
    constexpr char16_t digits[] = u"0123456789ABCDEF";
    const int width = c > 0xFFFF ? (c > 0xFFFFF ? 6 : 5) : 4;
    *to++ = QChar(u'\u2039');
    *to++ = QLatin1Char('U');
    *to++ = QLatin1Char('+');
    for (int shift = 4 * (width - 1); shift >= 0; shift -= 4)
        *to++ = QChar(digits[(c >> shift) & 0xF]);
    *to++ = QChar(u'\u203A');
    return to;
}

} // namespace

QString ReceiveDisplay::shown(const QString &received)
{
    // Nearly every character gives one; the rest grow the room as they come. The state is worked
    // on in locals, which the writes to `out` cannot touch, and stored back at the end.
    QString out(received.size() + MostShownPerCharacter, Qt::Uninitialized);
    QChar *to = out.data();
    QChar *roomEnds
        = to + out.size() - MostShownPerCharacter; // room for one more character up to here
    bool afterCr = m_afterCr;
    QChar high = m_highSurrogate;

    const auto makeRoom = [&] {
        if (to <= roomEnds)
            return;
        const qsizetype used = to - out.constData();
        out.resize(std::max(2 * out.size(), used + MostShownPerCharacter));
        to = out.data() + used;
        roomEnds = out.data() + out.size() - MostShownPerCharacter;
    };
    const auto lineBreak = [&] { *to++ = QLatin1Char('\n'); };
    const auto put = [&](char32_t c) { to = writeCharacter(to, c); };
    const auto putCode = [&](char32_t c) { to = writeCode(to, c); };
    const auto show = [&](char32_t c) {
        makeRoom();
        const bool crBefore = std::exchange(afterCr, false);
        if (c == u'\n') {
            if (!crBefore)
                lineBreak();
        } else if (c == u'\r') {
            lineBreak();
            afterCr = true;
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

    const std::bitset<0x10000> &passes = passingUnchanged();
    for (const QChar c : received) {
        if (passes[c.unicode()] && high.isNull() && to <= roomEnds) {
            // The common case, in short: a character that passes unchanged.
            *to++ = c;
            afterCr = false;
            continue;
        }
        if (!high.isNull()) {
            const QChar first = std::exchange(high, QChar());
            if (c.isLowSurrogate()) {
                show(QChar::surrogateToUcs4(first, c));
                continue;
            }
            show(first.unicode()); // a lone half passes as it is
        }
        if (c.isHighSurrogate())
            high = c;
        else
            show(c.unicode());
    }
    out.truncate(to - out.constData());
    m_afterCr = afterCr;
    m_highSurrogate = high;
    return out;
}
