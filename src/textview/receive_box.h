// ReceiveBox: the receive box, a multi-line text box built for text that keeps arriving.
//
// It holds its text in a TextStore (UTF-8 in large chunks), wraps it into rows with TextRows,
// keeps its view with TextViewport, paints the rows in view with RowPainter, takes the user's
// input through ReceiveBoxInput and remembers the user's edits in an EditHistory; it has no
// scroll bars. appendText() costs the same however much the box holds and whatever the length of
// the line it extends. Otherwise it is an
// ordinary plain-text box: caret and selection by mouse and keyboard, typing with input-method
// composition, Backspace, Delete, Enter as a line break, Tab moving on to the next control,
// clipboard keys and context menu, undo and redo of the user's own edits, the wheel scrolling,
// the window's font and palette, and an accessible text interface for screen readers.
//
// Positions count bytes of the text's UTF-8 form and always fall between characters.
// While text is appended, a caret at the end (nothing selected) moves on with it, and the view
// follows the end if it showed the end; any other caret or selection, and a view scrolled back,
// stay where they are. Calls do not fail; positions out of range are clamped to the text.
//
// Undo takes back the user's edits (typing, input-method commits, deleting, line breaks, cut,
// paste, accessible edits), most recent first; consecutive typed characters go back together.
// Appended text is no edit: it is never undone, and as it only ever lands at the end, every edit
// remembered before it is still undone exactly, character for character. Replacing the whole
// text forgets every edit. The box remembers the last UndoSteps edits, and no more than
// UndoBytes of the text they removed and inserted; an edit larger than that cannot be undone
// and makes the box forget the edits before it.
#pragma once

#include "textview/edit_history.h"
#include "textview/frame_pacer.h"
#include "textview/receive_box_input.h"
#include "textview/row_painter.h"
#include "textview/text_range.h"
#include "textview/text_rows.h"
#include "textview/text_store.h"
#include "textview/text_viewport.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QElapsedTimer>

#include <chrono>

class ReceiveBox : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Text that keeps arriving is shown as FramePacer paces it: a stream at most 60 times a
    // second, a trickle with its own arrivals (about 20 times a second), text after a quiet spell at
    // the next pass of the event loop. Arrival repaints only what changed: what is drawn moves up
    // as the view follows the end, and only the rows from where the text arrived are drawn.
    static constexpr qsizetype UndoSteps = 1000;
    static constexpr qint64 UndoBytes = qint64(32) << 20;

    explicit ReceiveBox(QWidget *parent = nullptr);
    ~ReceiveBox() override;

    // The whole text (UTF-16); replacing it puts the caret at the start and forgets every edit.
    QString toPlainText() const;
    void setPlainText(const QString &text);
    void appendText(const QString &text);
    const TextStore &store() const { return m_store; }
    const TextRows &rows() const { return m_rows; }
    qint64 lineCount() const { return m_store.lineBreaks() + 1; }

    qint64 cursorPosition() const { return m_caret; }
    qint64 anchorPosition() const { return m_anchor; }
    bool hasSelection() const { return m_caret != m_anchor; }
    void setSelection(qint64 anchor, qint64 position);
    QString selectedText() const;
    void selectAll();
    // Replaces the selection (or inserts at the caret) as if typed.
    void insertText(const QString &text);
    void copy() const;
    void cut();
    void paste();
    // Undo puts back the caret and selection the edit started from; redo leaves the caret after
    // what the edit inserted. Both end an input-method composition in progress.
    bool isUndoAvailable() const { return m_history.canUndo(); }
    bool isRedoAvailable() const { return m_history.canRedo(); }
    void undo();
    void redo();

    // The caret's rectangle in the viewport, and where the view begins (the start of its top row).
    QRect cursorRect() const;
    qint64 firstVisiblePosition() const;
    // Whether the last row of the text is in view.
    bool endVisible() const;
    // Scrolls by whole rows (positive: towards the end).
    void scrollRows(int rows);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // For the accessibility interface: the rectangle of the character at pos in viewport
    // coordinates (empty when out of view) and the position nearest to a viewport point.
    QRect characterRect(qint64 pos) const;
    qint64 positionAt(const QPoint &point) const;
    void ensureVisible(qint64 pos);

signals:
    // The text changed (appended, typed or replaced).
    void textChanged();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    friend class ReceiveBoxInput; // edits, moves the caret and scrolls on the user's behalf

    enum class Edit { Other, Typing, Unrecorded };

    void relayout();
    void moveCaret(qint64 pos, bool keepAnchor, bool keepColumn = false);
    qint64 verticalMove(qint64 pos, int rows);
    void replace(TextRange range, const QString &text, Edit edit = Edit::Other);
    void repaintForArrival();
    // Now on the pacer's clock: the time since the box was made.
    FramePacer::Time paceTime() const;
    // The range as a screen reader hears of its removal: at most its first
    // ReceiveBoxAccessible::ValueLimit units.
    QString announcedText(TextRange range) const;
    // Shows what arrived since the last time: moves what is drawn up as far as the view followed
    // the end, and repaints the rows from where the arrival began.
    void showArrivals();
    // Everything is painted afresh, from the view's top as it is then.
    void repaintAll();
    // The caret blinks.
    void repaintCaret();
    void setPrimarySelection() const;
    void pasteFrom(QClipboard::Mode mode);

    TextStore m_store;
    TextRows m_rows{m_store};
    TextViewport m_view{m_store, m_rows};
    RowPainter m_painter{m_store, m_rows, m_view};
    EditHistory m_history{UndoSteps, UndoBytes};
    ReceiveBoxInput m_input{this};
    qint64 m_caret = 0;
    qint64 m_anchor = 0;
    qreal m_column = -1; // the x up and down moves keep, or -1
    QBasicTimer m_frame;
    QElapsedTimer m_clock;
    FramePacer m_pacer;
    qint64 m_arrivedFrom = -1; // the row where text that arrived since it was last shown began
    qint64 m_paintedTop = -1;  // the top row of what is drawn (and of repaints under way)
    bool m_repaintAll = true;
};
