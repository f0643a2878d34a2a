// TextViewport: which rows of a text show in a viewport, where a position shows and which
// position a point falls on.
//
// The view begins at a top row and shows as many whole rows as the viewport's height holds,
// inside a margin. It can be pinned to the end: it then shows the last rows whatever is appended,
// until it is scrolled or an edit moves it. Scrolling never goes past the view that shows the
// end. Rectangles and points are in viewport coordinates; positions are byte offsets into the
// store, clamped to it. Calls do not fail; a position out of view has an empty rectangle.
#pragma once

#include "textview/text_range.h"
#include "textview/text_rows.h"
#include "textview/text_store.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

class TextViewport
{
public:
    static constexpr int Margin = 4; // between the frame and the text, as a plain text box has

    TextViewport(const TextStore &store, TextRows &rows) : m_store(store), m_rows(rows) {}

    // The viewport's size and font changed: the rows wrap again, the top row stays where it was.
    void setGeometry(const QSize &size, const QFont &font);
    QSize size() const { return m_size; }
    int rowsInView() const;

    // The start of the top row.
    qint64 top() const;
    // Makes rowStart the top row; the view no longer follows the end.
    void setTop(qint64 rowStart);
    bool pinnedToEnd() const { return m_pinnedToEnd; }
    // Whether the last row of the text is in view.
    bool endVisible() const;
    // Scrolls by whole rows (positive: towards the end).
    void scrollRows(int rows);
    // Scrolls as little as it takes to bring the row of pos into view.
    void ensureVisible(qint64 pos);
    // Back to the start of an empty or replaced text.
    void reset();

    // Text is about to be appended: a view that shows the end follows it when the caret is at
    // the end, else it stays where it is.
    void textArriving(bool caretAtEnd);
    // The text is about to be edited: the top row as it is (the view stops following the end),
    // to be handed to edited() once `old` is replaced by text ending at newTo.
    qint64 editing();
    void edited(qint64 oldTop, TextRange old, TextPos newTo);

    // The rectangle of the character at pos (a caret's height, the character's width; at least 1
    // wide), or an empty one when its row is out of view.
    QRect characterRect(qint64 pos) const;
    // The position nearest to a point; above or below the view, in the rows there.
    qint64 positionAt(const QPoint &point) const;
    // The position `rows` rows away from the row of pos, nearest to x within its row (at the
    // first or last row, the start or the end of the text).
    qint64 positionRowsAway(qint64 pos, int rows, qreal x) const;

private:
    qint64 topForEnd() const;
    // A position at a wrap shows on the next row: within rowStart's row, the last one before it.
    qint64 withinRow(qint64 rowStart, qint64 pos) const;

    const TextStore &m_store;
    TextRows &m_rows;
    QSize m_size;
    mutable qint64 m_top = 0;
    bool m_pinnedToEnd = false; // the view shows the end and follows it
};
