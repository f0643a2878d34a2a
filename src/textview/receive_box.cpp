/*
 * Keeps caret, anchor, rows, view and undo history in step with the store as text is appended,
 * edited, undone and redone, and paces repaints. appendText() notes the row where an arrival began
 * and asks the FramePacer whether to show it now or start m_frame; showArrivals() then moves what
 * is drawn up and repaints only the new rows. Every other change calls repaintAll(), which drops
 * any pending arrival and makes paintEvent() take the view's top afresh. User edits pass through
 * replace(), which records them in the history unless they come from undo or redo, and announces
 * removal and insertion to accessibility.
 */
#include "textview/receive_box.h"

#include "textview/receive_box_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Text from the clipboard as the box holds it: CR LF and CR become line breaks.
QString normalizedBreaks(QString text)
{
    // CR LF goes first: turning each lone CR into a break first would make CR LF two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

ReceiveBox::ReceiveBox(QWidget *parent) : QAbstractScrollArea(parent)
{
    // The factory is registered once per process; later boxes find it in place.
    ReceiveBoxAccessible::install();
    m_clock.start();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Each key press reaches the input controller as its own event rather than merged with the
    // ones queued behind it.
    setAttribute(Qt::WA_KeyCompression, false);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    // The view gets its size and font before anything is painted.
    relayout();
}

ReceiveBox::~ReceiveBox() = default;

// --- text -------------------------------------------------------------------------------------

QString ReceiveBox::toPlainText() const
{
    return m_store.text({0, m_store.size()});
}

void ReceiveBox::setPlainText(const QString &text)
{
    // First, so that whatever the input method commits as it lets go goes with the old text.
    m_input.abandonComposition();
    // The removed text is taken before the store is cleared, since announcedText() reads it from
    // the store.
    const bool had = !m_store.isEmpty();
    const bool announce = ReceiveBoxAccessible::announcing() && (had || !text.isEmpty());
    const QString removed = announce ? announcedText({0, m_store.size()}) : QString();
    m_store.clear();
    m_rows.cleared();
    m_store.append(text.toUtf8());
    // The rows are wrapped afresh from position 0.
    m_rows.appended(0);
    m_caret = m_anchor = 0;
    m_column = -1;
    m_view.reset();
    m_history.clear();
    updateMicroFocus(); // the input method learns of the new text and the caret's place
    if (announce) {
        QAccessibleTextUpdateEvent replaced(this, 0, removed, text);
        ReceiveBoxAccessible::announce(&replaced);
    }
    // Emptying an empty box changes nothing and emits nothing.
    if (had || !text.isEmpty())
        emit textChanged();
    repaintAll();
}

void ReceiveBox::appendText(const QString &text)
{
    // An empty arrival is neither paced nor signalled.
    if (text.isEmpty())
        return;
    const qint64 oldSize = m_store.size();
    // Only a caret at the end with nothing selected follows the text.
    const bool caretAtEnd = m_caret == oldSize && m_anchor == oldSize;
    m_view.textArriving(caretAtEnd);
    // The rows from the old end's on may change (a word the end cut may wrap on); the rows before
    // it ended where a character they already held did not fit, so they stay as they are.
    if (m_arrivedFrom < 0)
        m_arrivedFrom = m_rows.rowOf(oldSize);
    m_store.append(text.toUtf8());
    m_rows.appended(oldSize);
    if (caretAtEnd)
        m_caret = m_anchor = m_store.size();
    if (ReceiveBoxAccessible::announcing()) {
        QAccessibleTextInsertEvent inserted(
            this, int(std::min<qint64>(m_store.utf16Offset(oldSize), INT_MAX)), text);
        ReceiveBoxAccessible::announce(&inserted);
    }
    emit textChanged();
    repaintForArrival();
}

QString ReceiveBox::announcedText(TextRange range) const
{
    auto [from, to] = range;
    // At most ValueLimit bytes, and so at most as many UTF-16 units, cut at a character's start.
    if (to - from > ReceiveBoxAccessible::ValueLimit) {
        to = from + ReceiveBoxAccessible::ValueLimit;
        while (to > from && (static_cast<unsigned char>(m_store.at(to)) & 0xC0) == 0x80)
            --to;
    }
    return m_store.text({from, to});
}

FramePacer::Time ReceiveBox::paceTime() const
{
    // Nanoseconds are truncated to whole microseconds.
    return std::chrono::duration_cast<FramePacer::Time>(
        std::chrono::nanoseconds(m_clock.nsecsElapsed()));
}

void ReceiveBox::repaintForArrival()
{
    const FramePacer::Time now = paceTime();
    const FramePacer::Decision decision = m_pacer.arrived(now);
    if (decision.showNow) {
        // A timer still pending from an earlier arrival would only repaint what is shown here.
        m_frame.stop();
        showArrivals();
    } else {
        // Rounded up so the timer never fires before timerAt: 3.2 ms becomes 4 ms. Starting
        // m_frame again restarts it, so each arrival not shown moves the timer to its own due
        // time.
        m_frame.start(
            int(std::chrono::ceil<std::chrono::milliseconds>(decision.timerAt - now).count()),
            Qt::PreciseTimer, this);
    }
}

void ReceiveBox::showArrivals()
{
    // The pacer learns of the frame even when nothing is left to repaint.
    m_pacer.shown(paceTime());
    const qint64 from = std::exchange(m_arrivedFrom, -1);
    // A negative m_paintedTop means nothing has been painted yet.
    if (from < 0 || m_repaintAll || m_paintedTop < 0)
        return; // nothing arrived, or all of it is to be painted anyway
    const int height = viewport()->height();
    const int rowHeight = m_rows.rowHeight();
    // Rows shown, counting a part-shown last row: with 95 pixels below the margin and rows 20
    // high, (95 + 19) / 20 = 5.
    const int rowsShown = (height - TextViewport::Margin + rowHeight - 1) / rowHeight;
    const qint64 top = m_view.top();
    if (top != m_paintedTop) {
        // The view followed the end: what is drawn moves up by the rows it passed.
        int passed = 0;
        qint64 row = m_paintedTop;
        // The walk stops after a screenful, at the end of the rows (a negative row), or on
        // reaching the top; a top above the painted one never enters it.
        while (row >= 0 && row < top && passed < rowsShown) {
            row = m_rows.nextRow(row);
            ++passed;
        }
        // The view moved back or by more than a screenful: nothing drawn can be reused.
        if (row != top) {
            repaintAll();
            return;
        }
        const int margin = TextViewport::Margin;
        // Only the band below the top margin moves; the strip it uncovers at the bottom gets a
        // paint event of its own.
        viewport()->scroll(0, -passed * rowHeight,
                           QRect(0, margin, viewport()->width(), height - margin));
        // paintEvent() draws against m_paintedTop, so it must now be the top the scroll assumed.
        m_paintedTop = top;
    }
    // The rows from the one where the arrival began to the end of the text, as far as they show.
    int y = TextViewport::Margin;
    qint64 row = top;
    if (from > top) {
        // Finds the row holding `from`: the last row starting at or before it, and its y.
        for (;;) {
            const qint64 next = m_rows.nextRow(row);
            if (next < 0 || next > from)
                break;
            row = next;
            y += rowHeight;
            if (y >= height)
                return; // below the view
        }
    }
    // The area grows row by row down to the text's end or the viewport's bottom, whichever comes
    // first.
    int bottom = y + rowHeight;
    for (qint64 next = m_rows.nextRow(row); next >= 0 && bottom < height;
         next = m_rows.nextRow(next))
        bottom += rowHeight;
    viewport()->update(QRect(0, y, viewport()->width(), std::min(bottom, height) - y));
}

void ReceiveBox::repaintAll()
{
    // A whole repaint covers any pending arrival, so showArrivals() has nothing left to do.
    m_repaintAll = true;
    m_arrivedFrom = -1;
    viewport()->update();
}

void ReceiveBox::repaintCaret()
{
    // The caret's rectangle is taken from the view as it is now, so what is drawn must first match
    // that view.
    if (m_arrivedFrom >= 0) { // what is drawn first catches up with what arrived
        m_frame.stop();
        showArrivals();
    }
    // If what is drawn starts at another top than the view, a caret-sized repaint would land in
    // the wrong place.
    if (m_repaintAll || m_paintedTop != m_view.top())
        repaintAll();
    else
        viewport()->update(cursorRect().adjusted(-1, 0, 1, 0));
}

void ReceiveBox::replace(TextRange range, const QString &text, Edit edit)
{
    auto [from, to] = range;
    // The range is clamped and ordered: {9, 4} on a 6-byte store becomes {6, 6}.
    from = std::clamp<qint64>(from, 0, m_store.size());
    to = std::clamp<qint64>(to, from, m_store.size());
    const QByteArray utf8 = text.toUtf8();
    // Nothing removed and nothing inserted: no step, no signal, no repaint.
    if (from == to && utf8.isEmpty())
        return;
    // Recorded first, while the store still holds the bytes being replaced.
    if (edit != Edit::Unrecorded)
        m_history.record(m_store, {from, to}, utf8, m_caret, m_anchor,
                         edit == Edit::Typing ? EditHistory::Kind::Typing
                                              : EditHistory::Kind::Other);
    // Taken before the store changes and handed to the view with the change.
    const qint64 oldTop = m_view.editing();
    const bool accessible = ReceiveBoxAccessible::announcing();
    // One offset serves both announcements: the insertion begins where the removal did.
    const int at = accessible ? int(std::min<qint64>(m_store.utf16Offset(from), INT_MAX)) : 0;
    // The removal is announced while the removed text can still be read from the store.
    if (accessible && from < to) {
        QAccessibleTextRemoveEvent removed(this, at, announcedText({from, to}));
        ReceiveBoxAccessible::announce(&removed);
    }
    // The inserted text ends here once the store has changed.
    const qint64 newTo = from + utf8.size();
    m_store.remove({from, to});
    m_store.insert(from, utf8);
    m_rows.replaced({from, to}, newTo);
    m_view.edited(oldTop, {from, to}, newTo);
    // The caret ends after what was inserted, with nothing selected.
    m_caret = m_anchor = newTo;
    m_column = -1;
    if (accessible && !text.isEmpty()) {
        QAccessibleTextInsertEvent inserted(this, at, text);
        ReceiveBoxAccessible::announce(&inserted);
    }
    ensureVisible(m_caret);
    m_input.restartBlink();
    updateMicroFocus(); // the input method learns of the new text around the caret
    emit textChanged();
    repaintAll();
}

void ReceiveBox::insertText(const QString &text)
{
    // Deletes the selection when given empty text, as cut() uses it.
    replace(TextRange::between(m_anchor, m_caret), text);
}

// --- undo and redo ----------------------------------------------------------------------------

void ReceiveBox::undo()
{
    if (!isUndoAvailable())
        return;
    // If that commit is recorded as an edit, it is the step this undo takes back.
    m_input.abandonComposition(); // an input method may commit what it composed, itself an edit
    if (!isUndoAvailable())
        return;
    // Undo swaps the step's inserted bytes back for the removed ones: for a step at 4 that removed
    // "ab" and inserted "xyz", [4, 7) becomes "ab"; redo turns [4, 6) back into "xyz".
    const EditHistory::Step step = m_history.undo();
    // Unrecorded, so undoing adds no step of its own.
    replace({step.at, step.at + step.inserted.size()}, QString::fromUtf8(step.removed),
            Edit::Unrecorded);
    // Back to the caret and selection the edit started from.
    m_anchor = std::clamp<qint64>(step.anchor, 0, m_store.size());
    moveCaret(step.caret, true);
}

void ReceiveBox::redo()
{
    if (!isRedoAvailable())
        return;
    m_input.abandonComposition(); // an input method may commit what it composed, itself an edit
    // A committed composition is a new edit and drops the undone steps, so redo may no longer be
    // there.
    if (!isRedoAvailable())
        return;
    const EditHistory::Step step = m_history.redo();
    // Leaves the caret after the inserted text, in view.
    replace({step.at, step.at + step.removed.size()}, QString::fromUtf8(step.inserted),
            Edit::Unrecorded);
}

// --- caret and selection ----------------------------------------------------------------------

void ReceiveBox::setSelection(qint64 anchor, qint64 position)
{
    // The anchor is clamped here, the position by moveCaret().
    m_anchor = std::clamp<qint64>(anchor, 0, m_store.size());
    moveCaret(position, true);
}

QString ReceiveBox::selectedText() const
{
    return m_store.text(TextRange::between(m_anchor, m_caret));
}

void ReceiveBox::selectAll()
{
    m_anchor = 0;
    moveCaret(m_store.size(), true);
}

void ReceiveBox::copy() const
{
    // With nothing selected the clipboard keeps what it had.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void ReceiveBox::cut()
{
    if (!hasSelection())
        return;
    // The deletion is an edit recorded in the history like any other.
    copy();
    insertText(QString());
}

void ReceiveBox::paste()
{
    pasteFrom(QClipboard::Clipboard);
}

void ReceiveBox::pasteFrom(QClipboard::Mode mode)
{
    const QString text = normalizedBreaks(QGuiApplication::clipboard()->text(mode));
    // An empty clipboard leaves the selection as it is.
    if (!text.isEmpty())
        insertText(text);
}

void ReceiveBox::setPrimarySelection() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The primary selection is set only where the platform has one.
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void ReceiveBox::moveCaret(qint64 pos, bool keepAnchor, bool keepColumn)
{
    pos = std::clamp<qint64>(pos, 0, m_store.size());
    const bool selectionBefore = hasSelection();
    // Typing is ended even when the caret stays where it was.
    m_history.endTyping(); // typing elsewhere is a step of its own
    m_caret = pos;
    if (!keepAnchor)
        m_anchor = pos;
    // Vertical moves pass keepColumn so that a run of up and down moves keeps its x past short
    // rows.
    if (!keepColumn)
        m_column = -1;
    ensureVisible(m_caret);
    m_input.restartBlink();
    updateMicroFocus();
    if (ReceiveBoxAccessible::announcing()) {
        const int caret = int(std::min<qint64>(m_store.utf16Offset(m_caret), INT_MAX));
        // A selection that was just cleared is announced as an empty selection. With anchor 10 and
        // caret 4, it runs from 4 to 10 in UTF-16 offsets, with the cursor at 4.
        if (hasSelection() || selectionBefore) {
            const int anchor = int(std::min<qint64>(m_store.utf16Offset(m_anchor), INT_MAX));
            QAccessibleTextSelectionEvent selected(this, std::min(anchor, caret),
                                                   std::max(anchor, caret));
            selected.setCursorPosition(caret);
            ReceiveBoxAccessible::announce(&selected);
        } else {
            QAccessibleTextCursorEvent moved(this, caret);
            ReceiveBoxAccessible::announce(&moved);
        }
    }
    repaintAll();
}

qint64 ReceiveBox::verticalMove(qint64 pos, int rows)
{
    // The x is taken only at the start of a run of vertical moves; any other move or edit sets
    // m_column back to -1.
    if (m_column < 0)
        m_column = m_rows.xOf(m_rows.rowOf(pos), pos);
    return m_view.positionRowsAway(pos, rows, m_column);
}

// --- geometry ---------------------------------------------------------------------------------

void ReceiveBox::relayout()
{
    m_view.setGeometry(viewport()->size(), font());
    repaintAll();
}

qint64 ReceiveBox::firstVisiblePosition() const
{
    return m_view.top();
}

bool ReceiveBox::endVisible() const
{
    return m_view.endVisible();
}

void ReceiveBox::scrollRows(int rows)
{
    m_view.scrollRows(rows);
    repaintAll();
}

void ReceiveBox::ensureVisible(qint64 pos)
{
    m_view.ensureVisible(pos);
    repaintAll();
}

QRect ReceiveBox::characterRect(qint64 pos) const
{
    return m_view.characterRect(pos);
}

QRect ReceiveBox::cursorRect() const
{
    QRect r = characterRect(m_caret);
    // A null rectangle means the caret is out of view.
    if (r.isNull())
        return r;
    // While composing, the caret sits inside the composed text, at the width of what comes before
    // the composition's own caret.
    if (!m_input.composition().isEmpty())
        r.translate(int(m_rows.advance(m_input.composition().left(m_input.compositionCaret()))), 0);
    r.setWidth(1);
    return r;
}

qint64 ReceiveBox::positionAt(const QPoint &point) const
{
    return m_view.positionAt(point);
}

// --- events: input goes to the input controller -------------------------------------------------

bool ReceiveBox::event(QEvent *event)
{
    // Accepting the override for an editing key keeps application shortcuts from taking it, so it
    // comes as a key press to the input controller.
    if (event->type() == QEvent::ShortcutOverride
        && ReceiveBoxInput::isEditingKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void ReceiveBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The base class resizes the viewport first, and relayout() reads its new size.
    relayout();
}

void ReceiveBox::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

void ReceiveBox::keyPressEvent(QKeyEvent *event)
{
    m_input.keyPress(event);
}

void ReceiveBox::inputMethodEvent(QInputMethodEvent *event)
{
    m_input.inputMethod(event);
}

QVariant ReceiveBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The input controller answers first; only the queries it leaves go to the base class.
    if (const std::optional<QVariant> answer = m_input.inputMethodQuery(query))
        return *answer;
    return QAbstractScrollArea::inputMethodQuery(query);
}

bool ReceiveBox::viewportEvent(QEvent *event)
{
    // Mouse and wheel on the text go to the input controller.
    if (m_input.viewportEvent(event))
        return true;
    return QAbstractScrollArea::viewportEvent(event);
}

void ReceiveBox::contextMenuEvent(QContextMenuEvent *event)
{
    m_input.contextMenu(event);
}

void ReceiveBox::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_input.focusIn();
}

void ReceiveBox::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_input.focusOut();
}

void ReceiveBox::timerEvent(QTimerEvent *event)
{
    // Other timers go to the base class; m_frame is stopped so it fires only once per start.
    if (event->timerId() != m_frame.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_frame.stop();
    showArrivals();
}

// --- painting: the rows in view ------------------------------------------------------------------

void ReceiveBox::paintEvent(QPaintEvent *event)
{
    // The rows as laid out when they were last shown, unless all of it is to be painted afresh.
    if (m_repaintAll || m_paintedTop < 0) {
        m_paintedTop = m_view.top();
        m_repaintAll = false;
    }
    QPainter painter(viewport());
    RowPainter::Frame frame;
    frame.top = m_paintedTop;
    frame.area = event->rect();
    frame.caret = m_caret;
    frame.anchor = m_anchor;
    frame.focused = hasFocus();
    frame.caretShown = m_input.caretShown();
    frame.composition = m_input.composition();
    frame.compositionCaret = m_input.compositionCaret();
    frame.palette = palette();
    m_painter.paint(painter, frame);
}
