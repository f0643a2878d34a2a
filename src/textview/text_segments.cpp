#include "textview/text_segments.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace TextSegments {

namespace {

// Context the rules may need on either side of a boundary they find.
constexpr qint64 kContext = 256;

// The start of the character that holds byte pos.
qint64 characterStart(const TextStore &store, qint64 pos)
{
    pos = std::clamp<qint64>(pos, 0, store.size());
    const auto inside
        = [&](qint64 p) { return (static_cast<unsigned char>(store.at(p)) & 0xC0) == 0x80; };
    for (int i = 0; i < 3 && pos > 0 && pos < store.size() && inside(pos); ++i)
        --pos;
    return pos;
}

// The edge of cell k: k * Reach moved back to a character's start, clamped to the text.
qint64 cellEdge(const TextStore &store, qint64 k)
{
    if (k <= 0)
        return 0;
    if (k * Reach >= store.size())
        return store.size();
    return characterStart(store, k * Reach);
}

// UTF-8 bytes of each UTF-16 unit (a surrogate pair's four bytes as two and two).
int utf8Bytes(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x80 ? 1 : u < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
}

} // namespace

TextRange segmentAt(const TextStore &store, TextPos pos, Kind kind)
{
    const qint64 size = store.size();
    pos = characterStart(store, pos);
    if (pos >= size)
        return {size, size};
    // The cell [g0, g1) that holds pos; edges g[-1] .. g[2] around it.
    qint64 k = pos / Reach;
    if (cellEdge(store, k + 1) <= pos)
        ++k;
    const qint64 g[4] = {cellEdge(store, k - 1), cellEdge(store, k), cellEdge(store, k + 1),
                         cellEdge(store, k + 2)};
    const qint64 &gBefore = g[0], &g0 = g[1], &g1 = g[2], &g2 = g[3];

    // The rules' boundaries in [gBefore, g2], from a window with context on both sides.
    const qint64 windowFrom = characterStart(store, gBefore - kContext);
    const qint64 windowTo = characterStart(store, g2 + kContext);
    const QString text = store.text({windowFrom, windowTo});
    QTextBoundaryFinder finder(
        kind == Word ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence, text);
    std::vector<qint64> natural;
    qint64 bytePos = windowFrom;
    qsizetype unit = 0;
    for (qsizetype b = finder.toNextBoundary(); b >= 0; b = finder.toNextBoundary()) {
        for (; unit < b; ++unit)
            bytePos += utf8Bytes(text.at(unit));
        // The window's own edges are boundaries only where the text ends.
        if ((bytePos == windowTo && windowTo < size) || bytePos < gBefore || bytePos > g2)
            continue;
        natural.push_back(bytePos);
    }
    natural.push_back(0); // the text's ends always bound a segment
    natural.push_back(size);
    std::sort(natural.begin(), natural.end());
    const auto anyIn = [&](TextRange range) { // a boundary in the range
        const auto it = std::lower_bound(natural.begin(), natural.end(), range.from);
        return it != natural.end() && *it < range.to;
    };
    // A cell's edge bounds a segment where the rules found nothing in the cell before it.
    const auto edgeBounds = [&](int i) {
        return i == 0 || g[i] >= size || !anyIn({g[i - 1], g[i]});
    };

    // The start: the rules' last boundary at or before pos in this cell, else the cell's edge if
    // it bounds, else the rules' last boundary in the cell before.
    qint64 from = -1;
    auto it = std::upper_bound(natural.begin(), natural.end(), pos);
    if (it != natural.begin() && *(it - 1) >= (edgeBounds(1) ? g0 : gBefore))
        from = *(it - 1);
    if (from < 0)
        from = g0;
    // The end: the rules' first boundary after pos before the next edge, else that edge if it
    // bounds, else the rules' first boundary in the next cell, else the edge after it.
    qint64 to = -1;
    it = std::upper_bound(natural.begin(), natural.end(), pos);
    if (it != natural.end() && *it < g1)
        to = *it;
    else if (edgeBounds(2))
        to = g1;
    else if (it != natural.end() && *it < g2)
        to = *it;
    else
        to = g2;
    return {from, to};
}

} // namespace TextSegments
