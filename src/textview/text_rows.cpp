/*
 * Wraps the store's lines into rows greedily by adding up cached per-character advances, and keeps
 * checkpoints (row starts inside long lines) so a row's start is found without walking its whole
 * line. rowOf() finds the line start, which the nearest checkpoint bounds, lets walk() extend that
 * line's checkpoints past the position, then steps forward with rowEnd(). Lines whose checkpoints
 * are incomplete sit in m_frontiers with the row start reached so far; appended(), replaced() and
 * setGeometry() add or reset those entries, and walk() advances or removes them.
 */
#include "textview/text_rows.h"

#include <algorithm>
#include <cmath>

namespace {

// A row's end is settled by characters at most this far past it (the rest of a word moved on to
// the next row, at most a row's worth of characters of at most four bytes).
constexpr qint64 kSettle = 4 * TextRows::MaxRowCharacters + 4;

// Calls f(position, code point, length) for each character in the range until f returns false.
template<typename F>
void forEachCharacter(const TextStore &store, TextRange range, F f)
{
    const qint64 to = range.to;
    qint64 pos = range.from;
    while (pos < to) {
        const QByteArrayView span = store.span(pos);
        const auto *p = reinterpret_cast<const unsigned char *>(span.data());
        const qsizetype n = qsizetype(std::min<qint64>(span.size(), to - pos));
        qsizetype i = 0;
        while (i < n) {
            const unsigned char b = p[i];
            char32_t c = b;
            int length = 1;
            if (b >= 0x80) {
                length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                if (b < 0xC0 || i + length > n) {
                    // A stray continuation byte, or a character cut off by the span's or the
                    // range's end, is decoded by the store, which reads across chunks; the length
                    // it returns may carry i past n, and pos then resumes just after that
                    // character.
                    c = store.codePointAt(pos + i, &length);
                } else {
                    // The lead byte keeps 7 - length value bits: C3 A9 gives 0x03, then (0x03 <<
                    // 6) | 0x29 = 0xE9.
                    c = b & (0x7F >> length);
                    for (int k = 1; k < length; ++k)
                        c = (c << 6) | (p[i + k] & 0x3F);
                }
            }
            if (!f(pos + i, c, length))
                return;
            i += length;
        }
        pos += i;
    }
}

} // namespace

TextRows::TextRows(const TextStore &store) : m_store(store), m_metrics(QFont()) {}

void TextRows::setGeometry(const QFont &shown, qreal width)
{
    // Each character's advance is what a row adds up: no kerning between characters.
    QFont font = shown;
    font.setKerning(false);
    const bool fontChanged = font != m_font || m_tab == 0;
    if (!fontChanged && width == m_width)
        return;
    if (fontChanged) {
        m_font = font;
        m_metrics = QFontMetricsF(font);
        m_rowHeight = qMax(1, int(std::ceil(m_metrics.lineSpacing())));
        m_bmp.clear();
        m_astral.clear();
        // A tab stop is eight spaces wide; if the space has no advance, the stop becomes 1 so that
        // tabs still move on.
        m_tab = 0;
        m_tab = 8 * (advanceFrom(0, U' '));
        if (m_tab <= 0)
            m_tab = 1;
    }
    m_width = width;
    // Every long line finds its rows again when first walked.
    for (auto &[line, frontier] : m_frontiers)
        frontier = line;
    // A line that had checkpoints is long; its start becomes a frontier, so walk() sets them again
    // at the new width.
    for (const Checkpoint &p : m_points)
        m_frontiers[p.line] = p.line;
    m_points.clear();
}

qreal TextRows::advanceFrom(qreal x, char32_t c) const
{
    // The next stop strictly after x: with stops every 40, x = 50 gives 80, and x = 40 also gives
    // 80.
    if (c == U'\t')
        return (std::floor(x / m_tab) + 1) * m_tab;
    if (c < 0x10000) {
        if (m_bmp.empty())
            m_bmp.assign(0x10000, -1.0f);
        float &a = m_bmp[c];
        if (a < 0)
            a = float(m_metrics.horizontalAdvance(QChar(char16_t(c))));
        return x + qreal(a);
    }
    auto it = m_astral.find(c);
    if (it == m_astral.end())
        it = m_astral.insert(c, m_metrics.horizontalAdvance(QString::fromUcs4(&c, 1)));
    return x + *it;
}

std::vector<TextRows::Checkpoint>::const_iterator TextRows::lastPointAtOrBefore(qint64 pos) const
{
    auto it = std::upper_bound(m_points.cbegin(), m_points.cend(), pos,
                               [](qint64 p, const Checkpoint &c) { return p < c.row; });
    return it == m_points.cbegin() ? m_points.cend() : it - 1;
}

qint64 TextRows::lineStart(qint64 pos) const
{
    pos = std::clamp<qint64>(pos, 0, m_store.size());
    const auto it = lastPointAtOrBefore(pos);
    const bool near = it != m_points.cend();
    // The search back need not go behind the nearest checkpoint, whose line is known; a break at
    // pos itself is outside the range, so a position on a '\n' belongs to the line that break
    // ends.
    const qint64 brk = m_store.findBack('\n', {near ? it->row : 0, pos});
    if (brk >= 0)
        return brk + 1;
    return near ? it->line : 0;
}

qint64 TextRows::lineEnd(qint64 pos) const
{
    const qint64 brk = m_store.find('\n', {pos, m_store.size()});
    return brk < 0 ? m_store.size() : brk;
}

qint64 TextRows::rowEnd(qint64 rowStart) const
{
    qint64 end = m_store.size();
    qreal x = 0;
    qint64 breakAt = -1;
    int count = 0;
    forEachCharacter(m_store, {rowStart, m_store.size()}, [&](qint64 pos, char32_t c, int length) {
        if (c == U'\n' || count >= MaxRowCharacters) {
            end = pos;
            return false;
        }
        const qreal next = advanceFrom(x, c);
        // A space is never tested against the width, so spaces hang past the edge, and the row may
        // break after one.
        if (c == U' ') {
            breakAt = pos + length;
        } else if (next > m_width && count > 0) {
            // Width 50 and characters 10 wide: in "abc def" the space sets breakAt 4, d ends at 50
            // and fits, e would reach 60, so the row is "abc ". count > 0 keeps at least one
            // character in a row however narrow.
            end = breakAt > rowStart ? breakAt : pos;
            return false;
        }
        x = next;
        ++count;
        return true;
    });
    return end;
}

qint64 TextRows::nextRow(qint64 rowStart) const
{
    const qint64 end = rowEnd(rowStart);
    if (end >= m_store.size())
        return -1;
    return m_store.at(end) == '\n' ? end + 1 : end;
}

qint64 TextRows::previousRow(qint64 rowStart) const
{
    // The byte before is the last of the previous row, or the '\n' that ends it, which rowOf()
    // keeps on that row.
    return rowStart <= 0 ? -1 : rowOf(rowStart - 1);
}

qint64 TextRows::rowOf(qint64 pos) const
{
    pos = std::clamp<qint64>(pos, 0, m_store.size());
    const qint64 line = lineStart(pos);
    // Makes a long line's checkpoints reach past pos, so the forward walk below covers at most
    // about CheckpointSpacing bytes.
    walk(line, pos);
    const auto it = lastPointAtOrBefore(pos);
    qint64 row = it != m_points.cend() && it->row >= line ? it->row : line;
    for (;;) {
        const qint64 end = rowEnd(row);
        // pos == end at a wrap moves on to the next row; at the end of the line or of the text the
        // caret stays on this one.
        if (pos < end || endsLine(end))
            return row;
        row = end;
    }
}

void TextRows::walk(qint64 line, qint64 pos) const
{
    const auto f = m_frontiers.find(line);
    if (f == m_frontiers.end() || pos <= f->second)
        return;
    qint64 row = f->second;
    const auto before = lastPointAtOrBefore(row);
    qint64 last = before != m_points.cend() && before->row >= line ? before->row : line;
    std::vector<Checkpoint> added;
    bool complete = false;
    for (;;) {
        const qint64 end = rowEnd(row);
        if (endsLine(end)) {
            complete = end < m_store.size();
            break;
        }
        row = end;
        if (row - last >= CheckpointSpacing) {
            added.push_back({row, line});
            last = row;
        }
        if (row > pos)
            break;
    }
    if (!added.empty()) {
        const auto at = std::upper_bound(m_points.begin(), m_points.end(), f->second,
                                         [](qint64 p, const Checkpoint &c) { return p < c.row; });
        m_points.insert(at, added.begin(), added.end());
    }
    if (complete)
        m_frontiers.erase(f);
    else
        f->second = row;
}

void TextRows::appended(qint64 oldSize)
{
    const qint64 size = m_store.size();
    qint64 line = m_lastLine;
    qint64 from = std::max(line, oldSize);
    for (;;) {
        const qint64 brk = m_store.find('\n', {from, size});
        const qint64 end = brk < 0 ? size : brk;
        // A line gets a frontier once it is longer than CheckpointSpacing; a short last line is
        // measured again by the next call, since that call starts at m_lastLine.
        if (end - line > CheckpointSpacing || m_frontiers.count(line)) {
            m_frontiers.try_emplace(line, line);
            walk(line, end);
        }
        if (brk < 0)
            break;
        line = brk + 1;
        from = line;
    }
    m_lastLine = line;
}

void TextRows::replaced(TextRange old, TextPos newTo)
{
    const auto [from, oldTo] = old;
    const qint64 delta = newTo - oldTo;
    const qint64 line = lineStart(from);
    const qint64 regionEnd = lineEnd(newTo);
    const qint64 oldRegionEnd = regionEnd - delta;

    std::vector<Checkpoint> points;
    points.reserve(m_points.size());
    qint64 resume = line;
    for (const Checkpoint &p : m_points) {
        if (p.row < line) {
            points.push_back(p);
        } else if (p.row <= oldRegionEnd) {
            // A checkpoint of the edited line survives when its row lies more than kSettle bytes
            // before the edit, since every row up to it ends on characters the edit did not touch;
            // resume is the last such row.
            if (p.line == line && p.row + kSettle < from) {
                points.push_back(p);
                resume = p.row;
            }
        } else {
            points.push_back({p.row + delta, p.line + delta});
        }
    }
    m_points = std::move(points);

    std::map<qint64, qint64> frontiers;
    for (const auto &[l, f] : m_frontiers) {
        if (l < line)
            frontiers.emplace(l, f);
        else if (l > oldRegionEnd)
            frontiers.emplace(l + delta, f + delta);
    }
    frontiers[line] = resume;
    // Lines that begin in the new text: the last one runs on into the old text after it.
    for (qint64 brk = m_store.find('\n', {from, newTo}); brk >= 0;
         brk = m_store.find('\n', {brk + 1, newTo})) {
        const qint64 next = m_store.find('\n', {brk + 1, newTo});
        // A line held wholly in the new text needs a frontier only if it is longer than
        // CheckpointSpacing; the last line always gets one.
        if (next < 0 || next - (brk + 1) > CheckpointSpacing)
            frontiers[brk + 1] = brk + 1;
    }
    m_frontiers = std::move(frontiers);
    // A region that reaches the end holds the last line, which is found again; otherwise that line
    // lies after the region and moves by delta.
    m_lastLine = regionEnd >= m_store.size() ? lineStart(m_store.size()) : m_lastLine + delta;
}

void TextRows::cleared()
{
    m_points.clear();
    m_frontiers.clear();
    m_lastLine = 0;
}

qreal TextRows::xOf(qint64 rowStart, qint64 pos) const
{
    qreal x = 0;
    forEachCharacter(m_store, {rowStart, pos}, [&](qint64, char32_t c, int) {
        x = advanceFrom(x, c);
        return true;
    });
    return x;
}

qint64 TextRows::positionAt(qint64 rowStart, qreal x) const
{
    const qint64 end = rowEnd(rowStart);
    qint64 found = end;
    qreal left = 0;
    forEachCharacter(m_store, {rowStart, end}, [&](qint64 pos, char32_t c, int) {
        const qreal right = advanceFrom(left, c);
        // The caret goes before the first character whose middle lies right of x: with characters
        // 10 wide, x = 14 gives rowStart + 1. Past all of them it is the row's end.
        if (x < (left + right) / 2) {
            found = pos;
            return false;
        }
        left = right;
        return true;
    });
    return found;
}
