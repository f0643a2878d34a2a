/*
 * Keeps track of which rows of the store show in the viewport, using TextRows for the rows and
 * their breaks. The view is a top row start plus a pinned flag. While the view is pinned, top()
 * works the top out from the end on each call and caches it in the mutable m_top. Most methods
 * walk rows one at a time with nextRow() and previousRow(), where a negative result means there is
 * no row further that way. An edit calls editing(), then changes the store, then calls edited()
 * with the top that editing() returned.
 */
#include "textview/text_viewport.h"

#include <algorithm>
#include <cmath>

void TextViewport::setGeometry(const QSize &size, const QFont &font)
{
    m_size = size;
    m_rows.setGeometry(font, qMax(1, size.width() - 2 * Margin));
    // A pinned top is worked out from the end anyway, so only an unpinned top needs moving.
    // rowOf() takes it to the start of whichever row now holds it after the rows wrap afresh.
    if (!m_pinnedToEnd)
        m_top = m_rows.rowOf(m_top);
}

int TextViewport::rowsInView() const
{
    // Whole rows only, and at least one. A height of 108 with a row height of 20 gives (108 - 8) /
    // 20 = 5.
    return qMax(1, (m_size.height() - 2 * Margin) / m_rows.rowHeight());
}

qint64 TextViewport::topForEnd() const
{
    // Starts at the row of the end and steps back rowsInView() - 1 rows, so the end is the last
    // row shown; a text shorter than the view gives its first row.
    qint64 row = m_rows.rowOf(m_store.size());
    for (int i = 1; i < rowsInView(); ++i) {
        const qint64 before = m_rows.previousRow(row);
        if (before < 0)
            break;
        row = before;
    }
    return row;
}

qint64 TextViewport::top() const
{
    if (m_pinnedToEnd)
        m_top = topForEnd();
    return m_top;
}

void TextViewport::setTop(qint64 rowStart)
{
    m_top = rowStart;
    m_pinnedToEnd = false;
}

void TextViewport::reset()
{
    m_top = 0;
    m_pinnedToEnd = false;
}

bool TextViewport::endVisible() const
{
    if (m_pinnedToEnd)
        return true;
    qint64 row = m_top;
    for (int i = 1; i < rowsInView(); ++i) {
        row = m_rows.nextRow(row);
        if (row < 0)
            return true;
    }
    return m_rows.nextRow(row) < 0;
}

void TextViewport::scrollRows(int rows)
{
    qint64 row = top();
    // Never further down than the view that shows the end.
    const qint64 last = rows > 0 ? topForEnd() : 0;
    // Row starts are byte offsets, so row < last stops a forward walk at the top that shows the
    // end. A backward walk stops at the first row.
    for (; rows > 0 && row < last; --rows)
        row = m_rows.nextRow(row);
    for (; rows < 0; ++rows) {
        const qint64 before = m_rows.previousRow(row);
        if (before < 0)
            break;
        row = before;
    }
    setTop(row);
}

void TextViewport::ensureVisible(qint64 pos)
{
    const qint64 caretRow = m_rows.rowOf(pos);
    const qint64 first = top();
    if (caretRow < first) {
        setTop(caretRow);
        return;
    }
    qint64 row = first;
    // Walks the rows in view. Reaching caretRow means it already shows; a row past it, or the end
    // of the text, means it lies below.
    for (int i = 0; i < rowsInView(); ++i) {
        if (row == caretRow)
            return;
        row = m_rows.nextRow(row);
        if (row < 0 || row > caretRow)
            break;
    }
    // Below the view: the caret's row becomes the last one in view.
    row = caretRow;
    for (int i = 1; i < rowsInView(); ++i) {
        const qint64 before = m_rows.previousRow(row);
        if (before < 0)
            break;
        row = before;
    }
    setTop(row);
    // The view is pinned again only when the caret's row is the text's last row.
    m_pinnedToEnd = caretRow == m_rows.rowOf(m_store.size());
}

void TextViewport::textArriving(bool caretAtEnd)
{
    const bool follow = caretAtEnd && (m_pinnedToEnd || endVisible());
    if (!follow)
        m_top = top(); // where the view is now, also if it followed the end until now
    m_pinnedToEnd = follow;
}

qint64 TextViewport::editing()
{
    const qint64 oldTop = top();
    m_pinnedToEnd = false;
    return oldTop;
}

void TextViewport::edited(qint64 oldTop, TextRange old, TextPos newTo)
{
    const auto [from, oldTo] = old;
    // The top row keeps its place unless the edit reached it; rows may now break elsewhere.
    qint64 newTop = oldTop;
    // With top 500 and [100, 200) replaced by text ending at 150, the top becomes 500 - 50 = 450.
    // With top 150 and text ending at 120, it becomes max(100, 70) = 100, the start of the edit.
    // rowOf() then takes the result to a row start.
    if (oldTop > from)
        newTop = std::max(from, oldTop + (newTo - oldTo));
    m_top = m_rows.rowOf(newTop);
}

QRect TextViewport::characterRect(qint64 pos) const
{
    const qint64 caretRow = m_rows.rowOf(pos);
    qint64 row = top();
    const int height = m_rows.rowHeight();
    // Walks rows from the top down, one row height apart, while their top edge is inside the
    // viewport. A caret row above the top breaks out at once.
    for (int y = Margin; y < m_size.height(); y += height) {
        if (row == caretRow) {
            const qreal x = m_rows.xOf(row, pos);
            qreal right = x;
            // At the end of the text there is no character, so the rectangle is 1 wide.
            if (pos < m_store.size()) {
                int length = 1;
                right = m_rows.advanceFrom(x, m_store.codePointAt(pos, &length));
            }
            return QRect(Margin + int(x), y, qMax(1, int(std::ceil(right - x))), height);
        }
        if (row > caretRow)
            break;
        row = m_rows.nextRow(row);
        if (row < 0)
            break;
    }
    return {};
}

qint64 TextViewport::withinRow(qint64 rowStart, qint64 pos) const
{
    const qint64 end = m_rows.rowEnd(rowStart);
    // Applies only when the row is not empty and does not end a line. Stepping back one character
    // keeps pos on this row.
    if (pos >= end && !m_rows.endsLine(end) && end > rowStart)
        return m_store.previousCharacter(end);
    return pos;
}

qint64 TextViewport::positionAt(const QPoint &point) const
{
    qint64 row = top();
    int y = point.y() - Margin;
    const int height = m_rows.rowHeight();
    // A point above the view walks back one row per row height, and a point below walks forward.
    // Either walk stops at the first or last row.
    for (; y < 0; y += height) {
        const qint64 before = m_rows.previousRow(row);
        if (before < 0)
            break;
        row = before;
    }
    for (; y >= height; y -= height) {
        const qint64 next = m_rows.nextRow(row);
        if (next < 0)
            break;
        row = next;
    }
    return withinRow(row, m_rows.positionAt(row, point.x() - Margin));
}

qint64 TextViewport::positionRowsAway(qint64 pos, int rows, qreal x) const
{
    qint64 row = m_rows.rowOf(pos);
    for (; rows > 0; --rows) {
        const qint64 next = m_rows.nextRow(row);
        if (next < 0)
            return m_store.size();
        row = next;
    }
    for (; rows < 0; ++rows) {
        const qint64 before = m_rows.previousRow(row);
        if (before < 0)
            return 0;
        row = before;
    }
    return withinRow(row, m_rows.positionAt(row, x));
}
