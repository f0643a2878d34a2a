// ReceiveBox: the receive box, a multi-line text box built for text that keeps arriving.
//
// It holds its text in a TextStore (UTF-8 in large chunks) and lays out and paints only the rows
// in view, wrapped at its width by TextRows; it has no scroll bars. appendText() costs the same
// however much the box holds and whatever the length of the line it extends. Otherwise it is an
// ordinary plain-text box: caret and selection by mouse and keyboard, typing with input-method
// composition, Backspace, Delete, Enter as a line break, Tab moving on to the next control,
// clipboard keys and context menu, the wheel scrolling, the window's font and palette, and an
// accessible text interface for screen readers.
//
// Positions count bytes of the text's UTF-8 form and always fall between characters.
// While text is appended, a caret at the end (nothing selected) moves on with it, and the view
// follows the end if it showed the end; any other caret or selection, and a view scrolled back,
// stay where they are. Calls do not fail; positions out of range are clamped to the text.
#pragma once

#include "window/text_rows.h"
#include "window/text_store.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QInputMethodEvent>

#include <chrono>

class ReceiveBox : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // While text keeps arriving the box repaints at most once per FrameInterval; text that comes
    // after a quiet spell shows at the next pass of the event loop.
    static constexpr std::chrono::milliseconds FrameInterval{16};

    explicit ReceiveBox(QWidget *parent = nullptr);
    ~ReceiveBox() override;

    // The whole text (UTF-16); replacing it puts the caret at the start.
    QString toPlainText() const;
    void setPlainText(const QString &text);
    void appendText(const QString &text);
    const TextStore &store() const { return m_store; }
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
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void relayout();
    int rowHeight() const;
    int rowsInView() const;
    qint64 top() const;
    qint64 topForEnd() const;
    void setTop(qint64 rowStart);
    void moveCaret(qint64 pos, bool keepAnchor, bool keepColumn = false);
    qint64 verticalMove(qint64 pos, int rows);
    qint64 wordStart(qint64 pos) const;
    qint64 wordEnd(qint64 pos) const;
    void replace(qint64 from, qint64 to, const QString &text);
    bool handleMove(QKeyEvent *event);
    void restartBlink();
    void repaintForArrival();
    void setPrimarySelection() const;
    void paintRow(QPainter &painter, qint64 row, int y, qint64 caretRow);

    TextStore m_store;
    TextRows m_rows{m_store};
    qint64 m_caret = 0;
    qint64 m_anchor = 0;
    qreal m_column = -1; // the x up and down moves keep, or -1
    mutable qint64 m_top = 0;
    mutable bool m_pinnedToEnd = false; // the view shows the end and follows it
    QString m_preedit;
    int m_preeditCursor = 0;
    QList<QInputMethodEvent::Attribute> m_preeditAttributes;
    int m_wheel = 0; // wheel turn not yet scrolled, in eighths of a degree
    bool m_dragging = false;
    bool m_caretOn = true;
    QBasicTimer m_blink;
    QBasicTimer m_frame;
    QElapsedTimer m_sincePaint;
};
