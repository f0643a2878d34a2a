/*
 * Implements a scrolling text box over a store of UTF-8 text in which every position is a byte
 * offset and every row is named by the position it starts at. Text enters three ways: appendText
 * for received text, which may keep the view pinned to the end; replace for every edit, recorded
 * for undo unless told otherwise; and setPlainText, which starts afresh. Each path changes m_store
 * first, then tells m_rows what changed, then moves the caret and view and repaints. Key, mouse,
 * wheel and input-method events all end in moveCaret or replace. Accessibility events go out only
 * while QAccessible is active, with byte positions turned into UTF-16 offsets capped at INT_MAX.
 */
#include "window/receive_box.h"

#include "window/receive_box_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace {

// Used on all four sides: width and height lose twice this before rows are laid out or counted.
constexpr int kMargin = 4;           // between the frame and the text, as a plain text box has
// Counted in bytes, so a double-click or a word move inside one huge run of letters scans at most
// this far each way.
constexpr qint64 kLongestWord = 65536; // a double-click selects at most this far either way

// Non-spacing marks count so that a letter followed by combining accents stays one word for
// double-click and word moves.
bool isWordCharacter(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing;
}

// The code point that starts at byte pos; its byte length is thrown away.
char32_t characterAt(const TextStore &store, qint64 pos)
{
    int length = 1;
    return store.codePointAt(pos, &length);
}

// Bytes UTF-8 uses for c: U+00E9 gives 2, U+3042 gives 3, U+1F600 gives 4. paintRow uses it to
// keep a byte position in step while it walks UTF-16 text.
int utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Whether a key's text is something to type (not a control character), in any script.
bool isTyped(const QKeyEvent *key)
{
    // Ctrl, Alt or Meta make the key a shortcut, not typing; a surrogate pair is joined so a
    // character beyond U+FFFF is tested as one code point.
    const QString text = key->text();
    if (text.isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const char32_t c = text.size() > 1 && text.at(0).isHighSurrogate() ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                                                                        : char32_t(text.at(0).unicode());
    return QChar::isPrint(c);
}

// Text from the clipboard as the box holds it: CR LF and CR become line breaks.
QString normalizedBreaks(QString text)
{
    // CR LF must go first: replacing lone CRs first would turn "\r\n" into two breaks. "a\r\nb\rc"
    // becomes "a\nb\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

// Scrolling is done by whole rows through scrollRows, so Qt's scroll bars stay off; key
// compression is off so each key press arrives as its own event. relayout() at the end gives
// m_rows a font and width before the first paint.
ReceiveBox::ReceiveBox(QWidget *parent) : QAbstractScrollArea(parent)
{
    ReceiveBoxAccessible::install();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression, false);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    relayout();
}

ReceiveBox::~ReceiveBox() = default;

// --- text -------------------------------------------------------------------------------------

QString ReceiveBox::toPlainText() const
{
    return m_store.text(0, m_store.size());
}

void ReceiveBox::setPlainText(const QString &text)
{
    // Whether the box held text before, so clearing an already empty box with empty text emits no
    // textChanged.
    const bool had = !m_store.isEmpty();
    m_store.clear();
    m_rows.cleared();
    m_store.append(text.toUtf8());
    m_rows.appended(0);
    m_caret = m_anchor = 0;
    m_column = -1;
    m_top = 0;
    m_pinnedToEnd = false;
    m_preedit.clear();
    // Undo steps hold byte positions in the old text, so none of them can survive its replacement.
    forgetEdits();
    if (QAccessible::isActive()) {
        QAccessibleEvent reset(this, QAccessible::TextUpdated);
        QAccessible::updateAccessibility(&reset);
    }
    if (had || !text.isEmpty())
        emit textChanged();
    viewport()->update();
}

// Received text: it goes at the end and is not recorded for undo. The view follows the end only
// when the caret sits at the end with nothing selected and the end was already in view or pinned;
// otherwise m_top is frozen first so the rows on screen stay put. A caret at the end moves with
// it; a caret elsewhere keeps its byte position, which stays valid because appending never shifts
// earlier bytes.
void ReceiveBox::appendText(const QString &text)
{
    if (text.isEmpty())
        return;
    const qint64 oldSize = m_store.size();
    const bool caretAtEnd = m_caret == oldSize && m_anchor == oldSize;
    const bool follow = caretAtEnd && (m_pinnedToEnd || endVisible());
    if (!follow)
        m_top = top(); // where the view is now, also if it followed the end until now
    m_store.append(text.toUtf8());
    m_rows.appended(oldSize);
    if (caretAtEnd)
        m_caret = m_anchor = m_store.size();
    m_pinnedToEnd = follow;
    if (QAccessible::isActive()) {
        // Reported at the old end, in UTF-16 units from the start of the text.
        QAccessibleTextInsertEvent inserted(this, int(std::min<qint64>(m_store.utf16Offset(oldSize), INT_MAX)), text);
        QAccessible::updateAccessibility(&inserted);
    }
    emit textChanged();
    // Arrivals can come many times between two frames, so the repaint is throttled rather than
    // requested each time.
    repaintForArrival();
}

// At most one repaint per FrameInterval from arrivals. If the last paint was at least an interval
// ago the viewport is updated now; otherwise a one-shot timer is set for the rest of it, e.g. 5 ms
// when the last paint was an interval minus 5 ms ago. While that timer runs, further arrivals add
// nothing; timerEvent does the update. Before the first paint m_sincePaint is invalid and counts
// as a full interval, so the update is immediate.
void ReceiveBox::repaintForArrival()
{
    if (m_frame.isActive())
        return;
    const auto since = std::chrono::milliseconds(m_sincePaint.isValid() ? m_sincePaint.elapsed() : FrameInterval.count());
    if (since >= FrameInterval)
        viewport()->update();
    else
        m_frame.start(int((FrameInterval - since).count()), Qt::PreciseTimer, this);
}

// Every edit goes through here. from and to are clamped so that 0 <= from <= to <= size; an empty
// range with empty text changes nothing, records nothing and emits nothing. record() runs before
// the store changes because it copies the bytes about to be removed, and the accessibility removal
// is sent first for the same reason.
void ReceiveBox::replace(qint64 from, qint64 to, const QString &text, Edit edit)
{
    from = std::clamp<qint64>(from, 0, m_store.size());
    to = std::clamp<qint64>(to, from, m_store.size());
    const QByteArray utf8 = text.toUtf8();
    if (from == to && utf8.isEmpty())
        return;
    // undo() and redo() pass Unrecorded so that replaying a step does not record a new one.
    if (edit != Edit::Unrecorded)
        record(from, to, utf8, edit);
    // Taken before the edit, since top() may still recompute a pinned view from the old text.
    const qint64 oldTop = top();
    m_pinnedToEnd = false;
    const bool accessible = QAccessible::isActive();
    const int at = accessible ? int(std::min<qint64>(m_store.utf16Offset(from), INT_MAX)) : 0;
    if (accessible && from < to) {
        QAccessibleTextRemoveEvent removed(this, at, m_store.text(from, to));
        QAccessible::updateAccessibility(&removed);
    }
    // End of the inserted text in the new store, where the caret lands.
    const qint64 newTo = from + utf8.size();
    m_store.remove(from, to);
    m_store.insert(from, utf8);
    m_rows.replaced(from, to, newTo);
    // The top row keeps its place unless the edit reached it; rows may now break elsewhere.
    qint64 newTop = oldTop;
    // Example: top at 100, bytes 40..60 deleted (newTo 40): newTop is max(40, 80) = 80. Top at 50,
    // inside the deleted range: max(40, 30) = 40. rowOf then snaps the result to the start of its
    // row.
    if (oldTop > from)
        newTop = std::max(from, oldTop + (newTo - to));
    m_top = m_rows.rowOf(newTop);
    m_caret = m_anchor = newTo;
    m_column = -1;
    if (accessible && !text.isEmpty()) {
        QAccessibleTextInsertEvent inserted(this, at, text);
        QAccessible::updateAccessibility(&inserted);
    }
    ensureVisible(m_caret);
    restartBlink();
    updateMicroFocus(); // the input method learns of the new text around the caret
    emit textChanged();
    viewport()->update();
}

void ReceiveBox::insertText(const QString &text)
{
    // With no selection both ends are the caret, so this inserts at the caret; with a selection
    // the selection is replaced.
    replace(std::min(m_anchor, m_caret), std::max(m_anchor, m_caret), text);
}

// --- undo and redo ----------------------------------------------------------------------------
//
// A step holds positions, and appended text only ever lands after every position a step holds
// (the end of the text when the step was made, or later), so no step needs adjusting for it:
// undoing a step removes exactly the bytes the edit inserted, received text after them stays.

void ReceiveBox::record(qint64 from, qint64 to, const QByteArray &utf8, Edit edit)
{
    // Steps from m_done on were undone; any new edit makes them unreachable, so they and their
    // bytes go.
    while (qsizetype(m_steps.size()) > m_done) { // a new edit drops what was undone
        m_stepBytes -= m_steps.back().removed.size() + m_steps.back().inserted.size();
        m_steps.pop_back();
    }
    if ((to - from) + utf8.size() > UndoBytes) {
        // Too large to keep; the steps before it would no longer fit the text.
        forgetEdits();
        return;
    }
    // Typing merges into the previous typing step when it inserts without a selection right after
    // that step's inserted bytes: a step at 10 holding "ab" ends at 12, so typing "c" at 12 makes
    // it "abc", undone in one go. moveCaret and undo/redo clear m_typingOpen, so moving away
    // starts a new step.
    if (edit == Edit::Typing && m_typingOpen && from == to && !m_steps.empty()
        && m_steps.back().at + m_steps.back().inserted.size() == from) {
        m_steps.back().inserted += utf8;
        m_stepBytes += utf8.size();
    } else {
        // The caret and anchor from before the edit go into the step so undo can restore the
        // selection it started from.
        m_steps.push_back({from, m_store.bytes(from, to), utf8, m_caret, m_anchor});
        m_stepBytes += (to - from) + utf8.size();
    }
    m_typingOpen = edit == Edit::Typing;
    // The oldest steps go first while there are too many or too many bytes, but the newest step
    // always stays; it alone fits, since one larger than UndoBytes was refused above.
    while (m_steps.size() > 1 && (qsizetype(m_steps.size()) > UndoSteps || m_stepBytes > UndoBytes)) {
        m_stepBytes -= m_steps.front().removed.size() + m_steps.front().inserted.size();
        m_steps.pop_front();
    }
    // Steps before m_done can be undone, steps from m_done to the end can be redone; after a new
    // edit every step is undoable.
    m_done = qsizetype(m_steps.size());
}

void ReceiveBox::forgetEdits()
{
    m_steps.clear();
    m_done = 0;
    m_stepBytes = 0;
    m_typingOpen = false;
}

// Drops the text being composed, which lives only in m_preedit and never in the store, and resets
// the input method; nothing happens when nothing is being composed.
void ReceiveBox::abandonComposition()
{
    if (m_preedit.isEmpty())
        return;
    // The text being composed belonged where the caret was; the input method starts afresh.
    m_preedit.clear();
    m_preeditAttributes.clear();
    QGuiApplication::inputMethod()->reset();
}

// Availability is checked again after abandoning the composition: resetting the input method may
// deliver a commit through inputMethodEvent, which records a new step and drops the redo tail.
void ReceiveBox::undo()
{
    if (!isUndoAvailable())
        return;
    abandonComposition(); // an input method may commit what it composed, itself an edit
    if (!isUndoAvailable())
        return;
    const EditStep step = m_steps[std::size_t(--m_done)];
    m_typingOpen = false;
    // Puts back what the edit removed in place of what it inserted: a step at 5 that removed "x"
    // and inserted "yz" makes bytes 5..7 into "x" again.
    replace(step.at, step.at + step.inserted.size(), QString::fromUtf8(step.removed), Edit::Unrecorded);
    // Back to the caret and selection the edit started from.
    m_anchor = std::clamp<qint64>(step.anchor, 0, m_store.size());
    moveCaret(step.caret, true);
}

void ReceiveBox::redo()
{
    if (!isRedoAvailable())
        return;
    abandonComposition(); // an input method may commit what it composed, itself an edit
    if (!isRedoAvailable())
        return;
    // The reverse of undo: the bytes the edit removed, now at step.at, give way to what it
    // inserted.
    const EditStep step = m_steps[std::size_t(m_done++)];
    m_typingOpen = false;
    // Leaves the caret after the inserted text, in view.
    replace(step.at, step.at + step.removed.size(), QString::fromUtf8(step.inserted), Edit::Unrecorded);
}

// --- caret and selection ----------------------------------------------------------------------

void ReceiveBox::setSelection(qint64 anchor, qint64 position)
{
    // The anchor is clamped here; moveCaret clamps the position, and keeps this anchor.
    m_anchor = std::clamp<qint64>(anchor, 0, m_store.size());
    moveCaret(position, true);
}

QString ReceiveBox::selectedText() const
{
    return m_store.text(std::min(m_anchor, m_caret), std::max(m_anchor, m_caret));
}

void ReceiveBox::selectAll()
{
    m_anchor = 0;
    moveCaret(m_store.size(), true);
}

void ReceiveBox::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

// Copies, then deletes the selection through replace by inserting nothing in its place.
void ReceiveBox::cut()
{
    if (!hasSelection())
        return;
    copy();
    insertText(QString());
}

// Clipboard text gets the box's own line breaks before insertion; an empty clipboard does nothing.
void ReceiveBox::paste()
{
    const QString text = normalizedBreaks(QGuiApplication::clipboard()->text());
    if (!text.isEmpty())
        insertText(text);
}

// Only where the clipboard has a selection mode; middle-click pastes from it in mousePressEvent.
void ReceiveBox::setPrimarySelection() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// Every caret move ends here. pos is clamped into the text; keepAnchor extends the selection
// instead of collapsing it; keepColumn keeps the x that Up and Down aim for. A selection event is
// sent when there is a selection or there was one before, so a collapse is reported too.
void ReceiveBox::moveCaret(qint64 pos, bool keepAnchor, bool keepColumn)
{
    pos = std::clamp<qint64>(pos, 0, m_store.size());
    const bool selectionBefore = hasSelection();
    m_typingOpen = false; // typing elsewhere is a step of its own
    m_caret = pos;
    if (!keepAnchor)
        m_anchor = pos;
    if (!keepColumn)
        m_column = -1;
    ensureVisible(m_caret);
    restartBlink();
    updateMicroFocus();
    if (QAccessible::isActive()) {
        const int caret = int(std::min<qint64>(m_store.utf16Offset(m_caret), INT_MAX));
        if (hasSelection() || selectionBefore) {
            const int anchor = int(std::min<qint64>(m_store.utf16Offset(m_anchor), INT_MAX));
            QAccessibleTextSelectionEvent selected(this, std::min(anchor, caret), std::max(anchor, caret));
            selected.setCursorPosition(caret);
            QAccessible::updateAccessibility(&selected);
        } else {
            QAccessibleTextCursorEvent moved(this, caret);
            QAccessible::updateAccessibility(&moved);
        }
    }
    viewport()->update();
}

// Walks back while the character before pos is a word character, at most kLongestWord bytes. In
// "foo bar", pos 6 (between "a" and "r") gives 4.
qint64 ReceiveBox::wordStart(qint64 pos) const
{
    const qint64 limit = std::max<qint64>(0, pos - kLongestWord);
    while (pos > limit) {
        const qint64 before = m_store.previousCharacter(pos);
        if (!isWordCharacter(characterAt(m_store, before)))
            break;
        pos = before;
    }
    return pos;
}

// Walks forward over word characters, at most kLongestWord bytes or to the end; in "foo bar", pos
// 6 gives 7.
qint64 ReceiveBox::wordEnd(qint64 pos) const
{
    const qint64 limit = std::min(m_store.size(), pos + kLongestWord);
    while (pos < limit) {
        int length = 1;
        if (!isWordCharacter(m_store.codePointAt(pos, &length)))
            break;
        pos += length;
    }
    return pos;
}

// --- geometry ---------------------------------------------------------------------------------

void ReceiveBox::relayout()
{
    // Kerning is off here, in painting and in cursorRect alike, so the per-character widths of
    // m_rows match what is drawn. The width is at least 1 even for a collapsed viewport. A pinned
    // view needs no snapping because top() recomputes it.
    QFont font = this->font();
    font.setKerning(false);
    m_rows.setGeometry(font, qMax(1, viewport()->width() - 2 * kMargin));
    if (!m_pinnedToEnd)
        m_top = m_rows.rowOf(m_top);
    viewport()->update();
}

int ReceiveBox::rowHeight() const
{
    // Line spacing rounded up and at least 1: 17.2 gives 18.
    return qMax(1, int(std::ceil(QFontMetricsF(font()).lineSpacing())));
}

int ReceiveBox::rowsInView() const
{
    // At least 1 even when the box is shorter than a row: height 100 with rows of 18 gives (100 -
    // 8) / 18 = 5.
    return qMax(1, (viewport()->height() - 2 * kMargin) / rowHeight());
}

// Start of the last row, stepped back rowsInView() - 1 rows; with fewer rows than that in the
// text, the first row.
qint64 ReceiveBox::topForEnd() const
{
    qint64 row = m_rows.rowOf(m_store.size());
    for (int i = 1; i < rowsInView(); ++i) {
        const qint64 before = m_rows.previousRow(row);
        if (before < 0)
            break;
        row = before;
    }
    return row;
}

// While pinned, m_top is recomputed on every call, so a const caller also sees the view that shows
// the end.
qint64 ReceiveBox::top() const
{
    if (m_pinnedToEnd)
        m_top = topForEnd();
    return m_top;
}

qint64 ReceiveBox::firstVisiblePosition() const
{
    return top();
}

void ReceiveBox::setTop(qint64 rowStart)
{
    m_top = rowStart;
    m_pinnedToEnd = false;
    viewport()->update();
}

// Steps rowsInView() - 1 rows down from m_top; running out of rows on the way, or having no row
// after the last one in view, means the end is on screen.
bool ReceiveBox::endVisible() const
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

// Positive counts go down, but stop at the view that shows the end; negative counts stop at the
// first row. setTop unpins the view even when this lands on the end.
void ReceiveBox::scrollRows(int rows)
{
    qint64 row = top();
    // Never further down than the view that shows the end.
    const qint64 last = rows > 0 ? topForEnd() : 0;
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

// A caret row above the view becomes the top row; a row already among the rowsInView() rows in
// view changes nothing; a row below becomes the last row in view.
void ReceiveBox::ensureVisible(qint64 pos)
{
    const qint64 caretRow = m_rows.rowOf(pos);
    const qint64 first = top();
    if (caretRow < first) {
        setTop(caretRow);
        return;
    }
    qint64 row = first;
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
    // Pinned only when the caret is on the text's last row, so later arrivals keep it in view.
    m_pinnedToEnd = caretRow == m_rows.rowOf(m_store.size());
}

// Walks the rows on screen from top(); a position not in view gives a null QRect. The width is
// that of the character at pos, at least 1, and 1 at the end of the text.
QRect ReceiveBox::characterRect(qint64 pos) const
{
    const qint64 caretRow = m_rows.rowOf(pos);
    qint64 row = top();
    const int height = rowHeight();
    for (int y = kMargin; y < viewport()->height(); y += height) {
        if (row == caretRow) {
            const qreal x = m_rows.xOf(row, pos);
            qreal right = x;
            if (pos < m_store.size()) {
                int length = 1;
                right = m_rows.advanceFrom(x, m_store.codePointAt(pos, &length));
            }
            return QRect(kMargin + int(x), y, qMax(1, int(std::ceil(right - x))), height);
        }
        if (row > caretRow)
            break;
        row = m_rows.nextRow(row);
        if (row < 0)
            break;
    }
    return {};
}

// While composing, the caret stands inside the composed text, shifted by the width of its part
// before the input method's cursor; null when the caret is out of view.
QRect ReceiveBox::cursorRect() const
{
    QRect r = characterRect(m_caret);
    if (r.isNull())
        return r;
    if (!m_preedit.isEmpty()) {
        QFont font = this->font();
        font.setKerning(false);
        r.translate(int(QFontMetricsF(font).horizontalAdvance(m_preedit.left(m_preeditCursor))), 0);
    }
    r.setWidth(1);
    return r;
}

// A point above the view walks rows back, one below walks them forward, both stopping at the first
// or last row; then x picks a position within the row.
qint64 ReceiveBox::positionAt(const QPoint &point) const
{
    qint64 row = top();
    int y = point.y() - kMargin;
    const int height = rowHeight();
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
    const qint64 end = m_rows.rowEnd(row);
    const qint64 pos = m_rows.positionAt(row, point.x() - kMargin);
    // A position at a wrap would show on the next row: stay before the row's last character.
    if (pos >= end && !m_rows.endsLine(end) && end > row)
        return m_store.previousCharacter(end);
    return pos;
}

// The x of the first Up or Down is kept in m_column while keepColumn holds, so the caret returns
// to it after crossing a shorter row. Moving past the last row gives the end of the text, past the
// first row gives 0.
qint64 ReceiveBox::verticalMove(qint64 pos, int rows)
{
    const qint64 from = m_rows.rowOf(pos);
    if (m_column < 0)
        m_column = m_rows.xOf(from, pos);
    qint64 row = from;
    for (; rows > 0; --rows) {
        const qint64 next = m_rows.nextRow(row);
        if (next < 0)
            return rows == 0 ? pos : m_store.size();
        row = next;
    }
    for (; rows < 0; ++rows) {
        const qint64 before = m_rows.previousRow(row);
        if (before < 0)
            return 0;
        row = before;
    }
    const qint64 end = m_rows.rowEnd(row);
    const qint64 target = m_rows.positionAt(row, m_column);
    if (target >= end && !m_rows.endsLine(end) && end > row)
        return m_store.previousCharacter(end);
    return target;
}

// --- events -----------------------------------------------------------------------------------

bool ReceiveBox::event(QEvent *event)
{
    // Accepting the override makes these keys arrive as keyPressEvent here instead of firing a
    // shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        // Editing keys belong to the box, not to any shortcut of the window.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::Cut || key == QKeySequence::Paste
            || key == QKeySequence::Undo || key == QKeySequence::Redo
            || key == QKeySequence::SelectAll || key == QKeySequence::Delete || key->key() == Qt::Key_Backspace
            || key->key() == Qt::Key_Home || key->key() == Qt::Key_End || key->key() == Qt::Key_Left
            || key->key() == Qt::Key_Right || key->key() == Qt::Key_Up || key->key() == Qt::Key_Down
            || isTyped(key)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void ReceiveBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Row breaks depend on the viewport width, so rows are laid out again on each resize;
    // changeEvent does the same for the font.
    relayout();
}

void ReceiveBox::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

void ReceiveBox::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
}

void ReceiveBox::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Without focus the caret is hidden, not blinking.
    m_blink.stop();
    m_caretOn = false;
    viewport()->update();
}

// Shows the caret at once and toggles it every half flash time, e.g. every 500 ms for a flash time
// of 1000; a flash time of 0 or less, or no focus, means no blinking.
void ReceiveBox::restartBlink()
{
    m_caretOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    viewport()->update();
}

void ReceiveBox::timerEvent(QTimerEvent *event)
{
    // Two timers share this: m_frame is the throttled repaint for arrivals, m_blink the caret. A
    // blink repaints only the caret's rectangle, widened a pixel either side.
    if (event->timerId() == m_frame.timerId()) {
        m_frame.stop();
        viewport()->update();
        return;
    }
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretOn = !m_caretOn;
    // Any other timer goes to the base class.
    viewport()->update(cursorRect().adjusted(-1, 0, 1, 0));
}

// Each standard move has a selecting twin; the twin moves the same way but keeps the anchor. Only
// Up, Down and the page moves keep the remembered column.
bool ReceiveBox::handleMove(QKeyEvent *event)
{
    struct Move
    {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
    };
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
    for (const Move &m : moves) {
        const bool select = event->matches(m.select);
        if (!select && !event->matches(m.move))
            continue;
        qint64 pos = m_caret;
        bool keepColumn = false;
        // A plain Left or Right with a selection collapses it to its left or right edge rather
        // than moving a character.
        if (!select && hasSelection() && (m.move == QKeySequence::MoveToNextChar || m.move == QKeySequence::MoveToPreviousChar)) {
            // An arrow on a selection goes to its edge.
            pos = m.move == QKeySequence::MoveToNextChar ? std::max(m_caret, m_anchor) : std::min(m_caret, m_anchor);
        } else {
            switch (m.move) {
            case QKeySequence::MoveToNextChar:
                pos = m_store.nextCharacter(pos);
                break;
            case QKeySequence::MoveToPreviousChar:
                pos = pos > 0 ? m_store.previousCharacter(pos) : 0;
                break;
            case QKeySequence::MoveToNextWord:
                // To the end of the current word, then past non-word characters to the start of
                // the next: in "foo, bar" from 0, wordEnd gives 3 and the skip gives 5.
                pos = wordEnd(pos);
                while (pos < m_store.size() && !isWordCharacter(characterAt(m_store, pos)))
                    pos = m_store.nextCharacter(pos);
                break;
            case QKeySequence::MoveToPreviousWord:
                // Back over non-word characters, then to the start of the word before them.
                while (pos > 0) {
                    const qint64 before = m_store.previousCharacter(pos);
                    if (isWordCharacter(characterAt(m_store, before)))
                        break;
                    pos = before;
                }
                pos = wordStart(pos);
                break;
            case QKeySequence::MoveToNextLine:
                pos = verticalMove(pos, 1);
                keepColumn = true;
                break;
            case QKeySequence::MoveToPreviousLine:
                pos = verticalMove(pos, -1);
                keepColumn = true;
                break;
            case QKeySequence::MoveToNextPage:
            case QKeySequence::MoveToPreviousPage: {
                const int rows = m.move == QKeySequence::MoveToNextPage ? rowsInView() : -rowsInView();
                pos = verticalMove(pos, rows);
                keepColumn = true;
                // The view scrolls by the same number of rows as the caret moves, so the caret
                // keeps its place on screen.
                scrollRows(rows);
                break;
            }
            case QKeySequence::MoveToStartOfLine:
                // Start of the row on screen, which after a wrap is not the start of the line.
                pos = m_rows.rowOf(pos);
                break;
            case QKeySequence::MoveToEndOfLine: {
                const qint64 row = m_rows.rowOf(pos);
                const qint64 end = m_rows.rowEnd(row);
                // At a wrap the caret stays before the row's last character, as in positionAt, so
                // it is still drawn on this row.
                pos = m_rows.endsLine(end) || end == row ? end : m_store.previousCharacter(end);
                break;
            }
            case QKeySequence::MoveToStartOfDocument:
                pos = 0;
                break;
            case QKeySequence::MoveToEndOfDocument:
                pos = m_store.size();
                break;
            default:
                break;
            }
        }
        moveCaret(pos, select, keepColumn);
        return true;
    }
    return false;
}

void ReceiveBox::keyPressEvent(QKeyEvent *event)
{
    // Standard sequences are tested before moves, Backspace and typed text, so a typed key bound
    // to one of them is never inserted.
    if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        paste();
    } else if (event == QKeySequence::Undo) {
        undo();
    } else if (event == QKeySequence::Redo) {
        redo();
    } else if (handleMove(event)) {
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        if (hasSelection())
            insertText(QString());
        else if (m_caret > 0)
            replace(m_store.previousCharacter(m_caret), m_caret, QString());
    } else if (event == QKeySequence::Delete) {
        if (hasSelection())
            insertText(QString());
        else if (m_caret < m_store.size())
            replace(m_caret, m_store.nextCharacter(m_caret), QString());
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        insertText(QStringLiteral("\n"));
    } else if (isTyped(event)) {
        // Typed text replaces the selection and is recorded as Typing, so consecutive keys merge
        // into one undo step.
        replace(std::min(m_anchor, m_caret), std::max(m_anchor, m_caret), event->text(), Edit::Typing);
    } else {
        // Ignored so that the parent widget can handle the key.
        event->ignore();
        return;
    }
    event->accept();
}

// A commit replaces either the selection or a range the input method gives relative to the caret
// in UTF-16 units: caret at unit 10, start -2 and length 2 replace units 8..10. A commit that
// replaces existing text is its own undo step; a plain commit merges like typing. The text being
// composed is stored only in m_preedit and drawn at the caret; its cursor comes from a Cursor
// attribute, otherwise the end of the composed text.
void ReceiveBox::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    if (!commit.isEmpty() || event->replacementLength() > 0) {
        qint64 from = std::min(m_anchor, m_caret);
        qint64 to = std::max(m_anchor, m_caret);
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            // The replacement is given in UTF-16 units from the caret.
            const qint64 caret = m_store.utf16Offset(m_caret);
            from = m_store.positionOfUtf16(std::max<qint64>(0, caret + event->replacementStart()));
            to = m_store.positionOfUtf16(std::max<qint64>(0, caret + event->replacementStart() + event->replacementLength()));
        }
        replace(from, to, commit, event->replacementLength() > 0 ? Edit::Other : Edit::Typing);
    }
    m_preedit = event->preeditString();
    m_preeditAttributes = event->attributes();
    m_preeditCursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute &a : m_preeditAttributes) {
        if (a.type == QInputMethodEvent::Cursor)
            m_preeditCursor = a.start;
    }
    if (!m_preedit.isEmpty() && hasSelection())
        insertText(QString()); // composing replaces the selection, as typing does
    ensureVisible(m_caret);
    viewport()->update();
    event->accept();
}

// The surrounding text is the caret's line but at most 4096 bytes either side of the caret. Its
// ends are moved outward off UTF-8 continuation bytes so that no character is cut. Positions are
// reported in UTF-16 units from the start of that window; only ImAbsolutePosition counts from the
// start of the text.
QVariant ReceiveBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Surrounding text: the caret's line, at most a few kilobytes either side of it.
    const auto window = [this] {
        constexpr qint64 reach = 4096;
        const qint64 line = m_rows.lineStart(m_caret);
        qint64 from = std::max(line, m_caret - reach);
        // A byte 10xxxxxx continues a character, so from moves back until it reaches the byte that
        // starts one.
        while (from > line && (static_cast<unsigned char>(m_store.at(from)) & 0xC0) == 0x80)
            --from;
        qint64 to = std::min(m_rows.lineEnd(m_caret), m_caret + reach);
        while (to < m_store.size() && (static_cast<unsigned char>(m_store.at(to)) & 0xC0) == 0x80)
            ++to;
        return std::pair{from, to};
    };
    const auto unitsBetween = [this](qint64 from, qint64 to) { return int(m_store.text(from, to).size()); };
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle: {
        QRect r = cursorRect();
        if (r.isNull())
            r = QRect(kMargin, kMargin, 1, rowHeight());
        return r.translated(viewport()->pos());
    }
    case Qt::ImAnchorRectangle: {
        QRect r = characterRect(m_anchor);
        r.setWidth(1);
        return r.translated(viewport()->pos());
    }
    case Qt::ImFont:
        return font();
    case Qt::ImMaximumTextLength:
        return QVariant(); // no limit
    case Qt::ImAbsolutePosition:
        return qlonglong(m_store.utf16Offset(m_caret));
    case Qt::ImSurroundingText: {
        const auto [from, to] = window();
        return m_store.text(from, to);
    }
    case Qt::ImCursorPosition: {
        const auto [from, to] = window();
        return unitsBetween(from, m_caret);
    }
    case Qt::ImAnchorPosition: {
        const auto [from, to] = window();
        // The anchor may lie outside the window, so it is clamped into it before counting.
        return unitsBetween(from, std::clamp(m_anchor, from, to));
    }
    case Qt::ImTextBeforeCursor: {
        const auto [from, to] = window();
        return m_store.text(from, m_caret);
    }
    case Qt::ImTextAfterCursor: {
        const auto [from, to] = window();
        return m_store.text(m_caret, to);
    }
    case Qt::ImCurrentSelection: {
        const auto [from, to] = window();
        return m_store.text(std::clamp(std::min(m_anchor, m_caret), from, to),
                            std::clamp(std::max(m_anchor, m_caret), from, to));
    }
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void ReceiveBox::mousePressEvent(QMouseEvent *event)
{
    // Middle-click moves the caret to the point and pastes the selection clipboard there, with
    // line breaks normalized.
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        moveCaret(positionAt(event->position().toPoint()), false);
        const QString text = normalizedBreaks(QGuiApplication::clipboard()->text(QClipboard::Selection));
        if (!text.isEmpty())
            insertText(text);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // A left press starts a drag; with Shift it extends the current selection instead of starting
    // a new one.
    moveCaret(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void ReceiveBox::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    // Dragging above or below the viewport scrolls one row per move event.
    if (at.y() < 0)
        scrollRows(-1);
    else if (at.y() > viewport()->height())
        scrollRows(1);
    moveCaret(positionAt(at), true);
}

void ReceiveBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        // The dragged selection becomes the primary selection when the button is released.
        setPrimarySelection();
    }
}

void ReceiveBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Selects the word around the point; between two non-word characters start and end meet and
    // nothing is selected.
    const qint64 pos = positionAt(event->position().toPoint());
    m_anchor = wordStart(pos);
    moveCaret(wordEnd(pos), true);
    setPrimarySelection();
}

void ReceiveBox::wheelEvent(QWheelEvent *event)
{
    // Three rows per notch, as the usual setting; a touchpad's small steps add up.
    m_wheel += event->angleDelta().y();
    // A standard notch of 120 gives 3 rows; the remainder is kept, so a touchpad's 15, 15, 15
    // makes 45, scrolls one row and leaves 5. Positive angles scroll up.
    const int steps = m_wheel / 40;
    m_wheel -= steps * 40;
    if (steps != 0)
        scrollRows(-steps);
    event->accept();
}

void ReceiveBox::contextMenuEvent(QContextMenuEvent *event)
{
    // The entries and words of Qt's own text boxes.
    QMenu menu(this);
    const auto add = [&](const char *text, QKeySequence::StandardKey key, bool enabled, auto slot) {
        // Translated in Qt's own context so the entries read as Qt's built-in text boxes do in the
        // user's language.
        QAction *a = menu.addAction(QCoreApplication::translate("QWidgetTextControl", text), this, slot);
        a->setShortcut(key);
        a->setEnabled(enabled);
    };
    add("&Undo", QKeySequence::Undo, isUndoAvailable(), [this] { undo(); });
    add("&Redo", QKeySequence::Redo, isRedoAvailable(), [this] { redo(); });
    menu.addSeparator();
    add("Cu&t", QKeySequence::Cut, hasSelection(), [this] { cut(); });
    add("&Copy", QKeySequence::Copy, hasSelection(), [this] { copy(); });
    add("&Paste", QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(), [this] { paste(); });
    // Deletes the selection through replace; it has no shortcut.
    add("Delete", QKeySequence::UnknownKey, hasSelection(), [this] { insertText(QString()); });
    menu.addSeparator();
    add("Select All", QKeySequence::SelectAll, !m_store.isEmpty(), [this] { selectAll(); });
    menu.exec(event->globalPos());
}

// --- painting ---------------------------------------------------------------------------------

void ReceiveBox::paintEvent(QPaintEvent *)
{
    // Restarting this clock is what repaintForArrival measures its frame interval from.
    m_sincePaint.start();
    QPainter painter(viewport());
    QFont font = this->font();
    font.setKerning(false);
    painter.setFont(font);
    const qint64 caretRow = m_rows.rowOf(m_caret);
    const int height = rowHeight();
    qint64 row = top();
    // Rows are drawn from top() until the viewport is full or the rows run out.
    for (int y = kMargin; y < viewport()->height() && row >= 0; y += height) {
        paintRow(painter, row, y, caretRow);
        row = m_rows.nextRow(row);
    }
}

// Draws one row as runs of characters drawn alike. Runs at or right of the caret shift right by
// the width of the composed text, which opens a gap where that text is drawn. Selected runs get
// the highlight behind them; the active or inactive colours follow focus. Tab runs are not drawn,
// but their width still comes from advanceFrom.
void ReceiveBox::paintRow(QPainter &painter, qint64 row, int y, qint64 caretRow)
{
    const qint64 end = m_rows.rowEnd(row);
    const QString text = m_store.text(row, end);
    const qint64 selFrom = std::min(m_anchor, m_caret);
    const qint64 selTo = std::max(m_anchor, m_caret);
    const int height = rowHeight();
    const qreal ascent = QFontMetricsF(painter.font()).ascent();
    const QPalette &pal = palette();
    const bool caretHere = row == caretRow;
    const qreal preeditWidth =
        caretHere && !m_preedit.isEmpty() ? QFontMetricsF(painter.font()).horizontalAdvance(m_preedit) : 0;

    // Runs of characters drawn alike: cut at tabs, at the selection's edges and at the caret.
    qreal x = 0;
    qint64 pos = row;
    qsizetype runStart = 0;
    qreal runX = 0;
    bool runSelected = false;
    qreal caretX = -1;
    const auto flush = [&](qsizetype upTo, qreal rightX) {
        if (upTo > runStart) {
            // caretX is set only once the walk reaches the caret, so runs before it never shift.
            const qreal shift = caretX >= 0 && runX >= caretX ? preeditWidth : 0;
            if (runSelected) {
                painter.fillRect(QRectF(kMargin + runX + shift, y, rightX - runX, height),
                                 pal.brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
                painter.setPen(pal.color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText));
            } else {
                painter.setPen(pal.color(QPalette::Text));
            }
            const QString run = text.mid(runStart, upTo - runStart);
            if (!run.startsWith(QLatin1Char('\t')))
                painter.drawText(QPointF(kMargin + runX + shift, y + ascent), run);
        }
        runStart = upTo;
        runX = rightX;
    };
    // The loop also visits i == text.size() so that a caret at the row's end gets its x; pos keeps
    // the byte position in step with the UTF-16 index i.
    for (qsizetype i = 0; i <= text.size();) {
        if (pos == m_caret && caretHere)
            caretX = x;
        if (i == text.size())
            break;
        // A high surrogate at the very end of the row, with no partner, is taken as a single unit.
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : char32_t(text.at(i).unicode());
        const qsizetype units = c > 0xFFFF ? 2 : 1;
        const bool selected = pos >= selFrom && pos < selTo;
        // A new run starts where selection changes, at a tab, right after a tab and at the caret,
        // so each run's x and shift stay right.
        if (selected != runSelected || c == U'\t' || (i > 0 && text.at(i - 1) == QLatin1Char('\t')) || pos == m_caret) {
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
        painter.fillRect(QRectF(kMargin + x, y, QFontMetricsF(painter.font()).horizontalAdvance(QLatin1Char(' ')), height),
                         pal.brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));

    // The composed text covers whatever lies under it with the base colour and is underlined; the
    // caret is then drawn at the composition's cursor, only with focus and while the blink has it
    // on.
    if (caretHere && caretX >= 0) {
        if (!m_preedit.isEmpty()) {
            painter.fillRect(QRectF(kMargin + caretX, y, preeditWidth, height), pal.base());
            painter.setPen(pal.color(QPalette::Text));
            painter.drawText(QPointF(kMargin + caretX, y + ascent), m_preedit);
            painter.drawLine(QPointF(kMargin + caretX, y + height - 1), QPointF(kMargin + caretX + preeditWidth, y + height - 1));
        }
        if (hasFocus() && m_caretOn) {
            const qreal at = kMargin + caretX
                + (m_preedit.isEmpty() ? 0 : QFontMetricsF(painter.font()).horizontalAdvance(m_preedit.left(m_preeditCursor)));
            painter.fillRect(QRectF(at, y, 1, height), pal.text());
        }
    }
}
