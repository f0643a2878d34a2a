// RowPainter: draws the rows of a text that show in a viewport.
//
// The rows from a given top row down are laid out in the viewport; only those that cross the
// area to paint are drawn. Each row is drawn from its top-left corner inside the viewport's margin, in the rows' own font
// (TextRows::font()), in runs of characters that look alike: the selection on the highlight
// colour, a line break inside the selection as a little room selected at its row's end, tabs as
// room up to the next tab stop. At the caret a composition in progress is drawn underlined, the
// rest of the row moved on by its width, and the caret as a one-pixel bar when it is shown.
// Painting changes nothing in the text, rows or view; it does not fail.
#pragma once

#include "textview/text_rows.h"
#include "textview/text_store.h"
#include "textview/text_viewport.h"

#include <QPalette>
#include <QRect>
#include <QString>

class QPainter;

class RowPainter
{
public:
    // What a frame shows besides the text.
    struct Frame
    {
        qint64 top = 0; // the start of the top row
        QRect area;     // the rows that cross it are painted
        qint64 caret = 0;
        qint64 anchor = 0;
        bool focused = false; // the selection in the active colours, the caret may show
        bool caretShown = false;
        QString composition; // being composed at the caret, not yet in the text
        int compositionCaret = 0;
        QPalette palette;
    };

    RowPainter(const TextStore &store, const TextRows &rows, const TextViewport &view)
        : m_store(store),
          m_rows(rows),
          m_view(view)
    {
    }

    void paint(QPainter &painter, const Frame &frame) const;

private:
    void paintRow(QPainter &painter, const Frame &frame, qint64 row, int y, bool caretHere) const;

    const TextStore &m_store;
    const TextRows &m_rows;
    const TextViewport &m_view;
};
