// TextRows: the row layout of a TextStore: how its lines wrap into rows of a given width, and the
// font metrics every row is measured, hit-tested and painted with.
//
// A row ends where the next character would not fit, after the last space before it if the row
// has one, else before that character; spaces never push a row over (they hang at its end), and a
// row holds at least one character and at most MaxRowCharacters. Widths come from the font's
// advance of each character, so a row is measured without laying out its text; for that the
// text is measured and drawn without kerning, which is decided here alone (font() is the font to
// draw with). The metrics are built once per font, never per row.
//
// Wrapping is greedy, so a row's end depends only on where the row starts: moving forward row by
// row costs the length of the rows passed. Moving back needs the start of the line; lines longer
// than CheckpointSpacing keep a checkpoint (a row start) about every CheckpointSpacing bytes, so
// finding a row's start never walks more than that. Checkpoints of text as it arrives are set by
// appended(), row by row from where the last call stopped, never from the start again; after an
// edit only the edited lines lose theirs and regain them lazily; after a change of width or font
// every long line regains them lazily, when first walked.
// Calls do not fail; positions are byte offsets into the store, clamped to it.
#pragma once

#include "textview/text_range.h"
#include "textview/text_store.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>

#include <map>
#include <vector>

class TextRows
{
public:
    static constexpr qint64 CheckpointSpacing = 4096;
    static constexpr int MaxRowCharacters = 1024;

    explicit TextRows(const TextStore &store);

    // The font the text is shown in and the width rows wrap at (device-independent pixels).
    void setGeometry(const QFont &font, qreal width);
    qreal width() const { return m_width; }
    // The font as the rows measure it (kerning off): the one to draw them with.
    const QFont &font() const { return m_font; }
    const QFontMetricsF &metrics() const { return m_metrics; }
    // The height of a row (whole pixels, at least 1) and the baseline's distance from its top.
    int rowHeight() const { return m_rowHeight; }
    qreal ascent() const { return m_metrics.ascent(); }
    // The width of a piece of text drawn in that font (text not held in the store, e.g. a
    // composition in progress).
    qreal advance(const QString &text) const { return m_metrics.horizontalAdvance(text); }

    // x after a character drawn at x (a tab goes on to the next tab stop).
    qreal advanceFrom(qreal x, char32_t c) const;

    qint64 lineStart(qint64 pos) const;
    qint64 lineEnd(qint64 pos) const;
    // Where the characters of the row that starts at rowStart end: a wrap, a line break or the end.
    qint64 rowEnd(qint64 rowStart) const;
    // Whether a row that ends at `end` ends its line.
    bool endsLine(qint64 end) const { return end >= m_store.size() || m_store.at(end) == '\n'; }
    // The start of the next (previous) row, or -1 when there is none.
    qint64 nextRow(qint64 rowStart) const;
    qint64 previousRow(qint64 rowStart) const;
    // The start of the row that shows the caret at pos (at a wrap, the caret is on the next row).
    qint64 rowOf(qint64 pos) const;

    // The x of the caret at pos within the row that starts at rowStart, and the caret position
    // nearest to x within that row.
    qreal xOf(qint64 rowStart, qint64 pos) const;
    qint64 positionAt(qint64 rowStart, qreal x) const;

    // The store changed: text was appended after oldSize; `old` was replaced by text that now
    // ends at newTo; everything went.
    void appended(qint64 oldSize);
    void replaced(TextRange old, TextPos newTo);
    void cleared();

    // Checkpoints held (for tests and the benchmark).
    qsizetype checkpoints() const { return qsizetype(m_points.size()); }

private:
    struct Checkpoint
    {
        qint64 row;
        qint64 line;
    };

    // Makes the checkpoints of the line that starts at `line` complete up to pos.
    void walk(qint64 line, qint64 pos) const;
    std::vector<Checkpoint>::const_iterator lastPointAtOrBefore(qint64 pos) const;

    const TextStore &m_store;
    QFont m_font;
    QFontMetricsF m_metrics;
    qreal m_width = 0;
    qreal m_tab = 0;
    int m_rowHeight = 1;
    mutable std::vector<float> m_bmp; // advances of BMP characters, measured on first use
    mutable QHash<char32_t, qreal> m_astral;
    mutable std::vector<Checkpoint> m_points; // sorted by row
    // Lines whose checkpoints are complete only up to a row start: line start -> that row start.
    mutable std::map<qint64, qint64> m_frontiers;
    qint64 m_lastLine = 0;
};
