/*
 * Turns a ReceiveBox's key, input-method, mouse, wheel, context-menu, focus and timer events into
 * caret moves, edits and scrolls, reading and changing the box's caret, anchor, text store and
 * rows directly. Positions are byte offsets into the store's UTF-8 text, while Qt's input method
 * counts UTF-16 units, so replacements and queries convert through the store. One timerEvent
 * serves two timers: one repeats a drag's step while the pointer is past the view's top or bottom,
 * the other toggles the caret. A composition is kept only here, as preedit text with its own
 * caret, until the input method commits it.
 */
#include "textview/receive_box_input.h"

#include "textview/receive_box.h"
#include "textview/text_words.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QStyleHints>

#include <algorithm>

namespace {

// Whether a key's text is something to type (not a control character), in any script.
bool isTyped(const QKeyEvent *key)
{
    // Only the first code point decides. A key with Ctrl, Alt or Meta never counts as typing, even
    // when the platform gives it a printable character.
    const QString text = key->text();
    if (text.isEmpty()
        || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // A surrogate pair is joined before the check, so U+1F600 (two UTF-16 units) is judged as one
    // printable character. A lone high surrogate is judged as the unit itself.
    const char32_t c = text.size() > 1 && text.at(0).isHighSurrogate()
        ? QChar::surrogateToUcs4(text.at(0), text.at(1))
        : char32_t(text.at(0).unicode());
    return QChar::isPrint(c);
}

} // namespace

ReceiveBoxInput::ReceiveBoxInput(ReceiveBox *box) : m_box(box) {}

// --- keys -------------------------------------------------------------------------------------

bool ReceiveBoxInput::isEditingKey(QKeyEvent *key)
{
    // Every key in this list is claimed by the box, so a window shortcut on the same sequence does
    // not take it. Tab is not in the list.
    return key == QKeySequence::Copy || key == QKeySequence::Cut || key == QKeySequence::Paste
        || key == QKeySequence::Undo || key == QKeySequence::Redo || key == QKeySequence::SelectAll
        || key == QKeySequence::Delete || key->key() == Qt::Key_Backspace
        || key->key() == Qt::Key_Home || key->key() == Qt::Key_End || key->key() == Qt::Key_Left
        || key->key() == Qt::Key_Right || key->key() == Qt::Key_Up || key->key() == Qt::Key_Down
        || isTyped(key);
}

bool ReceiveBoxInput::handleMove(QKeyEvent *event)
{
    struct Move
    {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
    };
    // Each move key is paired with its Shift form. The Select form is tested first, and the first
    // matching pair wins.
    static const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
    };
    const qint64 caret = m_box->m_caret;
    const qint64 anchor = m_box->m_anchor;
    for (const Move &m : moves) {
        const bool select = event->matches(m.select);
        if (!select && !event->matches(m.move))
            continue;
        qint64 pos = caret;
        bool keepColumn = false;
        // Example: with a selection from 4 to 9, Right puts the caret at 9 and Left at 4, instead
        // of stepping one character from the caret.
        if (!select && caret != anchor
            && (m.move == QKeySequence::MoveToNextChar
                || m.move == QKeySequence::MoveToPreviousChar)) {
            // An arrow on a selection goes to its edge.
            pos = m.move == QKeySequence::MoveToNextChar ? std::max(caret, anchor)
                                                         : std::min(caret, anchor);
        } else {
            pos = movedCaret(m.move, caret, keepColumn);
        }
        // Shift forms pass select as true. Only row and page moves set keepColumn.
        m_box->moveCaret(pos, select, keepColumn);
        return true;
    }
    return false;
}

qint64 ReceiveBoxInput::movedCaret(QKeySequence::StandardKey move, qint64 pos, bool &keepColumn)
{
    // Character moves go through the store, so one step crosses a whole multi-byte character. Left
    // at position 0 stays at 0 without asking the store.
    const TextStore &store = m_box->m_store;
    const TextRows &rows = m_box->m_rows;
    switch (move) {
    case QKeySequence::MoveToNextChar: return store.nextCharacter(pos);
    case QKeySequence::MoveToPreviousChar: return pos > 0 ? store.previousCharacter(pos) : 0;
    case QKeySequence::MoveToNextWord: return TextWords::nextWord(store, pos);
    case QKeySequence::MoveToPreviousWord: return TextWords::previousWord(store, pos);
    case QKeySequence::MoveToNextLine: keepColumn = true; return m_box->verticalMove(pos, 1);
    case QKeySequence::MoveToPreviousLine: keepColumn = true; return m_box->verticalMove(pos, -1);
    // A page is the number of rows in view. The caret moves that many rows, and the view scrolls
    // by the same count in the same direction.
    case QKeySequence::MoveToNextPage:
    case QKeySequence::MoveToPreviousPage: {
        const int page = m_box->m_view.rowsInView();
        const int by = move == QKeySequence::MoveToNextPage ? page : -page;
        pos = m_box->verticalMove(pos, by);
        keepColumn = true;
        m_box->scrollRows(by);
        return pos;
    }
    case QKeySequence::MoveToStartOfLine: return rows.rowOf(pos);
    // rowOf gives the row's first position and rowEnd the end of the row. Unless the row ends in a
    // line break or is empty, the caret stops before the row's last character.
    case QKeySequence::MoveToEndOfLine: {
        const qint64 row = rows.rowOf(pos);
        const qint64 end = rows.rowEnd(row);
        return rows.endsLine(end) || end == row ? end : store.previousCharacter(end);
    }
    case QKeySequence::MoveToStartOfDocument: return 0;
    case QKeySequence::MoveToEndOfDocument: return store.size();
    default: return pos;
    }
}

// The edit shortcuts are tested before the moves and the keys after them, so a sequence that
// matches several is taken by the first branch in this order.
void ReceiveBoxInput::keyPress(QKeyEvent *event)
{
    ReceiveBox *box = m_box;
    const TextStore &store = box->m_store;
    if (event == QKeySequence::SelectAll) {
        box->selectAll();
    } else if (event == QKeySequence::Copy) {
        box->copy();
    } else if (event == QKeySequence::Cut) {
        box->cut();
    } else if (event == QKeySequence::Paste) {
        box->paste();
    } else if (event == QKeySequence::Undo) {
        box->undo();
    } else if (event == QKeySequence::Redo) {
        box->redo();
    } else if (handleMove(event)) {
    } else if (event->key() == Qt::Key_Backspace
               && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        // Backspace allows only Shift or Keypad as modifiers, so Ctrl+Backspace falls through.
        // With a selection it deletes the selection. Otherwise it removes the whole character
        // before the caret, e.g. the three bytes of a euro sign, and does nothing at position 0.
        if (box->hasSelection())
            box->insertText(QString());
        else if (box->m_caret > 0)
            box->replace({store.previousCharacter(box->m_caret), box->m_caret}, QString());
    } else if (event == QKeySequence::Delete) {
        // Delete mirrors Backspace forwards: the selection, else the character after the caret,
        // else nothing at the end of the text.
        if (box->hasSelection())
            box->insertText(QString());
        else if (box->m_caret < store.size())
            box->replace({box->m_caret, store.nextCharacter(box->m_caret)}, QString());
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter and Return insert a line break whatever the modifiers. Like Backspace's empty
        // insertText, this replaces any selection.
        box->insertText(QStringLiteral("\n"));
    } else if (isTyped(event)) {
        // Typed text replaces the selection, an empty range when there is none. It is the only key
        // edit here marked as Typing.
        box->replace(TextRange::between(box->m_anchor, box->m_caret), event->text(),
                     ReceiveBox::Edit::Typing);
    } else {
        // The event is left unaccepted, so Qt passes it on to the parent.
        event->ignore();
        return;
    }
    event->accept();
}

// --- input method -----------------------------------------------------------------------------

void ReceiveBoxInput::abandonComposition()
{
    // The input method is reset only when a composition is actually dropped.
    if (m_preedit.isEmpty())
        return;
    // The text being composed belonged where the caret was; the input method starts afresh.
    m_preedit.clear();
    m_preeditAttributes.clear();
    QGuiApplication::inputMethod()->reset();
}

// The commit is applied before the new preedit is stored, because replacement offsets count from
// the caret as it was before the commit.
void ReceiveBoxInput::inputMethod(QInputMethodEvent *event)
{
    ReceiveBox *box = m_box;
    const TextStore &store = box->m_store;
    const QString commit = event->commitString();
    if (!commit.isEmpty() || event->replacementLength() > 0) {
        TextRange replaced = TextRange::between(box->m_anchor, box->m_caret);
        // Example: caret at UTF-16 offset 10, replacementStart -3 and length 3 replace units 7 to
        // 10. Each end is clamped at 0 and converted back to a store position. With neither value
        // set, the commit replaces the selection.
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            // The replacement is given in UTF-16 units from the caret.
            const qint64 caret = store.utf16Offset(box->m_caret);
            replaced.from
                = store.positionOfUtf16(std::max<qint64>(0, caret + event->replacementStart()));
            replaced.to = store.positionOfUtf16(std::max<qint64>(
                0, caret + event->replacementStart() + event->replacementLength()));
        }
        // A commit that replaces existing text is an Other edit. A plain commit is Typing, like a
        // key.
        box->replace(replaced, commit,
                     event->replacementLength() > 0 ? ReceiveBox::Edit::Other
                                                    : ReceiveBox::Edit::Typing);
    }
    m_preedit = event->preeditString();
    m_preeditAttributes = event->attributes();
    // The composition's caret defaults to its end. A Cursor attribute moves it, and the last such
    // attribute wins.
    m_preeditCursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute &a : m_preeditAttributes) {
        if (a.type == QInputMethodEvent::Cursor)
            m_preeditCursor = a.start;
    }
    // The selection goes only when a preedit appears. A commit has already replaced it above.
    if (!m_preedit.isEmpty() && box->hasSelection())
        box->insertText(QString()); // composing replaces the selection, as typing does
    // The whole view repaints because the preedit is drawn inline and pushes the rest of the
    // caret's row right.
    box->ensureVisible(box->m_caret);
    box->repaintAll();
    event->accept();
}

std::optional<QVariant> ReceiveBoxInput::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const TextStore &store = m_box->m_store;
    const TextRows &rows = m_box->m_rows;
    const qint64 caret = m_box->m_caret;
    const qint64 anchor = m_box->m_anchor;
    // Surrounding text: the caret's line, at most a few kilobytes either side of it.
    const auto window = [&] {
        constexpr qint64 reach = 4096;
        // The window is cut at the caret's line and at 4096 bytes either side. Each end then moves
        // off a UTF-8 continuation byte (10xxxxxx): back at the start, forward at the end.
        // Example: caret at byte 10000 of a line from 0 to 20000 gives 5904 to 14096 before that
        // adjustment.
        const qint64 line = rows.lineStart(caret);
        qint64 from = std::max(line, caret - reach);
        while (from > line && (static_cast<unsigned char>(store.at(from)) & 0xC0) == 0x80)
            --from;
        qint64 to = std::min(rows.lineEnd(caret), caret + reach);
        while (to < store.size() && (static_cast<unsigned char>(store.at(to)) & 0xC0) == 0x80)
            ++to;
        return TextRange{from, to};
    };
    // Positions reported to the input method are UTF-16 counts from the window's start, so a byte
    // range is measured by the length of its text.
    const auto unitsBetween = [&](TextRange range) { return int(store.text(range).size()); };
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImHints: return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle: {
        QRect r = m_box->cursorRect();
        // Without a caret rectangle, a one-pixel-wide, row-high rectangle at the text's top-left
        // corner is reported instead.
        if (r.isNull())
            r = QRect(TextViewport::Margin, TextViewport::Margin, 1, rows.rowHeight());
        // The box's rectangles are in viewport coordinates, shifted here into the widget's.
        return r.translated(m_box->viewport()->pos());
    }
    case Qt::ImAnchorRectangle: {
        QRect r = m_box->characterRect(anchor);
        r.setWidth(1);
        return r.translated(m_box->viewport()->pos());
    }
    case Qt::ImFont: return m_box->font();
    case Qt::ImMaximumTextLength: return QVariant(); // no limit
    // Only this query counts from the start of the whole text, in UTF-16 units.
    case Qt::ImAbsolutePosition: return qlonglong(store.utf16Offset(caret));
    case Qt::ImSurroundingText: {
        const auto [from, to] = window();
        return store.text({from, to});
    }
    case Qt::ImCursorPosition: {
        const auto [from, to] = window();
        return unitsBetween({from, caret});
    }
    case Qt::ImAnchorPosition: {
        const auto [from, to] = window();
        // An anchor outside the window is clamped to its edge. The current selection below is
        // clamped the same way, so only its part inside the window is returned.
        return unitsBetween({from, std::clamp(anchor, from, to)});
    }
    case Qt::ImTextBeforeCursor: {
        const auto [from, to] = window();
        return store.text({from, caret});
    }
    case Qt::ImTextAfterCursor: {
        const auto [from, to] = window();
        return store.text({caret, to});
    }
    case Qt::ImCurrentSelection: {
        const auto [from, to] = window();
        return store.text({std::clamp(std::min(anchor, caret), from, to),
                           std::clamp(std::max(anchor, caret), from, to)});
    }
    // An empty result leaves the query to the widget.
    default: return std::nullopt;
    }
}

// --- mouse, wheel and menu --------------------------------------------------------------------

bool ReceiveBoxInput::viewportEvent(QEvent *event)
{
    // Only mouse and wheel events are consumed. Returning false lets the viewport handle the rest.
    switch (event->type()) {
    case QEvent::MouseButtonPress: mousePress(static_cast<QMouseEvent *>(event)); return true;
    case QEvent::MouseMove: mouseMove(static_cast<QMouseEvent *>(event)); return true;
    case QEvent::MouseButtonRelease: mouseRelease(static_cast<QMouseEvent *>(event)); return true;
    case QEvent::MouseButtonDblClick:
        mouseDoubleClick(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::Wheel: wheel(static_cast<QWheelEvent *>(event)); return true;
    default: return false;
    }
}

void ReceiveBoxInput::mousePress(QMouseEvent *event)
{
    // Where the platform has a primary selection, a middle click moves the caret to the point
    // without selecting, then pastes there.
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        m_box->moveCaret(m_box->positionAt(event->position().toPoint()), false);
        m_box->pasteFrom(QClipboard::Selection);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A left press starts a drag. Shift passes select as true, as it does with the keys.
    m_dragging = true;
    m_box->moveCaret(m_box->positionAt(event->position().toPoint()),
                     event->modifiers() & Qt::ShiftModifier);
}

void ReceiveBoxInput::mouseMove(QMouseEvent *event)
{
    // Moves count only during a drag begun by a left press in this box.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    m_dragAt = event->position().toPoint();
    // The point is kept for the auto-scroll timer, which repeats dragTo there while the pointer
    // stays past an edge.
    dragTo(m_dragAt);
    // Past the top or the bottom, the view goes on scrolling while the button is held.
    if (m_dragAt.y() < 0 || m_dragAt.y() > m_box->viewport()->height())
        m_autoScroll.start(AutoScrollInterval, this);
    else
        m_autoScroll.stop();
}

void ReceiveBoxInput::dragTo(QPoint at)
{
    // The view scrolls one row per call, and the position at the point is found only after the
    // scroll.
    if (at.y() < 0)
        m_box->scrollRows(-1);
    else if (at.y() > m_box->viewport()->height())
        m_box->scrollRows(1);
    m_box->moveCaret(m_box->positionAt(at), true);
}

void ReceiveBoxInput::mouseRelease(QMouseEvent *event)
{
    // The auto-scroll stops with the drag, even if the pointer is still past an edge.
    // setPrimarySelection is called only after a left drag.
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        m_autoScroll.stop();
        m_box->setPrimarySelection();
    }
}

void ReceiveBoxInput::mouseDoubleClick(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const qint64 pos = m_box->positionAt(event->position().toPoint());
    // The anchor is set directly to the word's start, then the caret goes to its end with select
    // true. So the selection spans the word under the pointer.
    m_box->m_anchor = TextWords::wordStart(m_box->m_store, pos);
    m_box->moveCaret(TextWords::wordEnd(m_box->m_store, pos), true);
    m_box->setPrimarySelection();
}

void ReceiveBoxInput::wheel(QWheelEvent *event)
{
    // The desktop's rows per notch (a notch is 120); a touchpad's small steps add up.
    m_wheel += event->angleDelta().y() * QApplication::wheelScrollLines();
    // Example: a notch of 120 at 3 lines adds 360, giving 3 rows. A touchpad step of 20 adds 60,
    // which waits until a second step brings it to 120. Division truncates towards zero, so the
    // remainder keeps its sign in either direction.
    const int rows = m_wheel / 120;
    m_wheel -= rows * 120;
    // A positive delta scrolls towards the top, hence the negation.
    if (rows != 0)
        m_box->scrollRows(-rows);
    event->accept();
}

void ReceiveBoxInput::contextMenu(QContextMenuEvent *event)
{
    // The entries and words of Qt's own text boxes.
    ReceiveBox *box = m_box;
    // The menu lives on the stack. exec blocks until it closes, and a chosen entry's lambda runs
    // on the box during that call.
    QMenu menu(box);
    const auto add = [&](const char *text, QKeySequence::StandardKey key, bool enabled, auto slot) {
        // The QWidgetTextControl context lets these entries use the translations Qt provides for
        // its own text boxes.
        QAction *a
            = menu.addAction(QCoreApplication::translate("QWidgetTextControl", text), box, slot);
        a->setShortcut(key);
        a->setEnabled(enabled);
    };
    add("&Undo", QKeySequence::Undo, box->isUndoAvailable(), [box] { box->undo(); });
    add("&Redo", QKeySequence::Redo, box->isRedoAvailable(), [box] { box->redo(); });
    menu.addSeparator();
    add("Cu&t", QKeySequence::Cut, box->hasSelection(), [box] { box->cut(); });
    add("&Copy", QKeySequence::Copy, box->hasSelection(), [box] { box->copy(); });
    // Paste is enabled only while the clipboard holds text, read each time the menu opens.
    add("&Paste", QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(),
        [box] { box->paste(); });
    add("Delete", QKeySequence::UnknownKey, box->hasSelection(),
        [box] { box->insertText(QString()); });
    menu.addSeparator();
    add("Select All", QKeySequence::SelectAll, !box->store().isEmpty(),
        [box] { box->selectAll(); });
    menu.exec(event->globalPos());
}

// --- focus and the caret's blinking -----------------------------------------------------------

void ReceiveBoxInput::focusIn()
{
    restartBlink();
}

void ReceiveBoxInput::focusOut()
{
    // Without focus the caret stays hidden. restartBlink starts no timer while the box is
    // unfocused.
    m_blink.stop();
    m_caretOn = false;
    m_box->repaintAll();
}

void ReceiveBoxInput::restartBlink()
{
    m_caretOn = true;
    // The flash time is a whole on-off cycle, so the caret toggles every half of it. A time of 0
    // or less means no blinking, and the caret stays shown.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (m_box->hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    m_box->repaintAll();
}

void ReceiveBoxInput::timerEvent(QTimerEvent *event)
{
    // The two timers share this handler and are told apart by id.
    if (event->timerId() == m_autoScroll.timerId()) {
        // Each tick steps one more row towards the last pointer position. A tick after the drag
        // has ended only stops the timer.
        if (m_dragging)
            dragTo(m_dragAt); // the press grabbed the mouse: the release comes here and stops it
        else
            m_autoScroll.stop();
        return;
    }
    if (event->timerId() != m_blink.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // A blink repaints only the caret, not the whole view.
    m_caretOn = !m_caretOn;
    m_box->repaintCaret();
}
