// ReceiveBoxInput: what the user's keys, mouse, wheel and input method do to a ReceiveBox.
//
// The box hands it its input events. Keys: typing (any script), Backspace, Delete, Enter as a
// line break, the standard moves with and without Shift, ctrl+A/C/X/V, undo and redo; editing
// keys are taken before any shortcut of the window, Tab is left to move the focus on. The input
// method: compositions are shown at the caret and committed as typing, replacements as an edit;
// queries see the caret's line, a few kilobytes either side of it. Mouse: click, shift+click and
// drag select (a drag past the top or the bottom keeps scrolling, a row every AutoScrollInterval
// ms, while the button is held), double-click selects a word, the middle button pastes the primary selection, the
// context menu offers the edits a text box offers. The wheel scrolls by the desktop's rows per
// notch (QApplication::wheelScrollLines()). Focus starts and
// stops the caret's blinking. Nothing here fails; events it does not handle are ignored so that
// they go on to the box's parent.
#pragma once

#include <QBasicTimer>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QObject>
#include <QPoint>
#include <QVariant>

#include <optional>

class ReceiveBox;
class QContextMenuEvent;
class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

class ReceiveBoxInput : public QObject
{
public:
    static constexpr int AutoScrollInterval = 50;

    explicit ReceiveBoxInput(ReceiveBox *box);

    // Whether the key belongs to the box rather than to a shortcut.
    static bool isEditingKey(QKeyEvent *key);
    void keyPress(QKeyEvent *event);
    void inputMethod(QInputMethodEvent *event);
    // The answer to an input-method query, or nothing for a query the widget answers itself.
    std::optional<QVariant> inputMethodQuery(Qt::InputMethodQuery query) const;
    // The viewport's mouse and wheel events; whether it was one of them.
    bool viewportEvent(QEvent *event);
    void contextMenu(QContextMenuEvent *event);
    void focusIn();
    void focusOut();

    // The text being composed at the caret (not yet in the text) and the caret within it.
    const QString &composition() const { return m_preedit; }
    int compositionCaret() const { return m_preeditCursor; }
    // Ends a composition in progress: the input method starts afresh.
    void abandonComposition();

    // The caret shows (steady again after a move or an edit, then blinking while focused).
    bool caretShown() const { return m_caretOn; }
    void restartBlink();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    bool handleMove(QKeyEvent *event);
    // Where the caret moves from `pos` on `move` (a MoveTo... key); sets `keepColumn` for a move
    // by rows or pages, which also scroll the view by a page.
    qint64 movedCaret(QKeySequence::StandardKey move, qint64 pos, bool &keepColumn);
    void mousePress(QMouseEvent *event);
    void mouseMove(QMouseEvent *event);
    void mouseRelease(QMouseEvent *event);
    void mouseDoubleClick(QMouseEvent *event);
    void wheel(QWheelEvent *event);
    // A drag at this viewport point: the selection runs to it, the view a row towards it if it
    // lies past the top or the bottom.
    void dragTo(QPoint at);

    ReceiveBox *m_box;
    QString m_preedit;
    int m_preeditCursor = 0;
    QList<QInputMethodEvent::Attribute> m_preeditAttributes;
    int m_wheel = 0; // wheel turn not yet scrolled, in eighths of a degree
    bool m_dragging = false;
    QPoint m_dragAt;
    QBasicTimer m_autoScroll;
    bool m_caretOn = true;
    QBasicTimer m_blink;
};
