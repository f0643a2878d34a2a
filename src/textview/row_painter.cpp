/*
 * Draws the rows of a text view that fall inside a repaint area: characters, selection highlight,
 * an input-method composition and the caret. Positions are UTF-8 byte offsets into the store,
 * while a row's text is a UTF-16 QString, so each character advances both counts. paint walks rows
 * from the frame's top row and passes each row in the area to paintRow. paintRow draws the row in
 * runs cut at tabs, selection edges and the caret.
 */
#include "textview/row_painter.h"

#include <QPainter>

#include <algorithm>

namespace {

// Bytes a code point takes in UTF-8. This keeps a store position in step with the UTF-16 index.
int utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

void RowPainter::paint(QPainter &painter, const Frame &frame) const
{
    painter.setFont(m_rows.font());
    const qint64 caretRow = m_rows.rowOf(frame.caret);
    const int height = m_rows.rowHeight();
    // Painting stops at the view's bottom or the area's, whichever comes first. QRect::bottom() is
    // inclusive, hence the +1.
    const int bottom = std::min(m_view.size().height(), frame.area.bottom() + 1);
    qint64 row = frame.top;
    // A negative row from nextRow ends the loop. Rows above the area are stepped over but not
    // painted, so y still advances for each row.
    for (int y = TextViewport::Margin; y < bottom && row >= 0; y += height) {
        if (y + height > frame.area.top())
            paintRow(painter, frame, row, y, row == caretRow);
        row = m_rows.nextRow(row);
    }
}

void RowPainter::paintRow(QPainter &painter, const Frame &frame, qint64 row, int y,
                          bool caretHere) const
{
    constexpr int margin = TextViewport::Margin;
    const qint64 end = m_rows.rowEnd(row);
    const QString text = m_store.text({row, end});
    const qint64 selFrom = std::min(frame.anchor, frame.caret);
    const qint64 selTo = std::max(frame.anchor, frame.caret);
    const int height = m_rows.rowHeight();
    const qreal ascent = m_rows.ascent();
    const QPalette &pal = frame.palette;
    const QPalette::ColorGroup group = frame.focused ? QPalette::Active : QPalette::Inactive;
    const qreal compositionWidth
        = caretHere && !frame.composition.isEmpty() ? m_rows.advance(frame.composition) : 0;

    // Runs of characters drawn alike: cut at tabs, at the selection's edges and at the caret.
    qreal x = 0;
    qint64 pos = row;
    qsizetype runStart = 0;
    qreal runX = 0;
    bool runSelected = false;
    qreal caretX = -1;
    const auto flush = [&](qsizetype upTo, qreal rightX) {
        if (upTo > runStart) {
            // The composition is drawn in a gap opened at the caret. Every run at or right of the
            // caret shifts right by its width, and cutting runs at the caret keeps this exact.
            const qreal shift = caretX >= 0 && runX >= caretX ? compositionWidth : 0;
            if (runSelected) {
                painter.fillRect(QRectF(margin + runX + shift, y, rightX - runX, height),
                                 pal.brush(group, QPalette::Highlight));
                painter.setPen(pal.color(group, QPalette::HighlightedText));
            } else {
                painter.setPen(pal.color(QPalette::Text));
            }
            const QString run = text.mid(runStart, upTo - runStart);
            // A tab is a run of its own and draws no glyph. Its width still counts through
            // advanceFrom, and its highlight is filled when selected.
            if (!run.startsWith(QLatin1Char('\t')))
                painter.drawText(QPointF(margin + runX + shift, y + ascent), run);
        }
        runStart = upTo;
        runX = rightX;
    };
    // The loop runs one step past the last character, so a caret at the row's end still gets its
    // x.
    for (qsizetype i = 0; i <= text.size();) {
        if (pos == frame.caret && caretHere)
            caretX = x;
        if (i == text.size())
            break;
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
            ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
            : char32_t(text.at(i).unicode());
        // Example: U+20AC is one UTF-16 unit and three bytes, and U+1F600 is two units and four
        // bytes.
        const qsizetype units = c > 0xFFFF ? 2 : 1;
        const bool selected = pos >= selFrom && pos < selTo;
        if (selected != runSelected || c == U'\t' || (i > 0 && text.at(i - 1) == QLatin1Char('\t'))
            || pos == frame.caret) {
            flush(i, x);
            runSelected = selected;
        }
        x = m_rows.advanceFrom(x, c);
        pos += utf8Length(c);
        i += units;
    }
    flush(text.size(), x);
    // A line break inside the selection shows as a little room selected at the row's end.
    if (m_rows.endsLine(end) && end < m_store.size() && end >= selFrom && end < selTo)
        painter.fillRect(QRectF(margin + x, y, m_rows.advance(QStringLiteral(" ")), height),
                         pal.brush(group, QPalette::Highlight));

    // caretX stays -1 when the caret is not on this row's positions, and then nothing is drawn
    // here.
    if (caretHere && caretX >= 0) {
        if (!frame.composition.isEmpty()) {
            painter.fillRect(QRectF(margin + caretX, y, compositionWidth, height), pal.base());
            painter.setPen(pal.color(QPalette::Text));
            painter.drawText(QPointF(margin + caretX, y + ascent), frame.composition);
            painter.drawLine(QPointF(margin + caretX, y + height - 1),
                             QPointF(margin + caretX + compositionWidth, y + height - 1));
        }
        if (frame.focused && frame.caretShown) {
            // With a composition, the caret bar sits inside it, after the part before
            // compositionCaret.
            const qreal at = margin + caretX
                + (frame.composition.isEmpty()
                       ? 0
                       : m_rows.advance(frame.composition.left(frame.compositionCaret)));
            painter.fillRect(QRectF(at, y, 1, height), pal.text());
        }
    }
}
