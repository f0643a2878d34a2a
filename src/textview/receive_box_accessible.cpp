/*
 * Exposes the box to assistive technology as editable multi-line text, converting between the int
 * UTF-16 offsets screen readers use and the box's UTF-8 byte positions. install() registers a
 * factory that builds an interface for each widget whose class name is ReceiveBox; announce()
 * passes events to a listener, if one is set, and to the accessibility system while it is active.
 * Reads go to the box's store and rows. Writes go through the box's setSelection() and
 * insertText(), so accessible edits are recorded for undo like the user's own. Offsets beyond
 * INT_MAX are clamped.
 */
#include "textview/receive_box_accessible.h"

#include "textview/receive_box.h"

#include "textview/text_segments.h"

#include <algorithm>
#include <climits>

namespace {

// Shared by all boxes; while set, announcing() is true even with accessibility inactive.
ReceiveBoxAccessible::Listener listener = nullptr;

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Only a widget reporting the class name ReceiveBox gets this interface; any other object gets
    // none from this factory.
    if (className == QLatin1String("ReceiveBox") && object && object->isWidgetType())
        return new ReceiveBoxAccessible(static_cast<ReceiveBox *>(object));
    return nullptr;
}

} // namespace

ReceiveBoxAccessible::ReceiveBoxAccessible(ReceiveBox *box)
    : QAccessibleWidget(box, QAccessible::EditableText)
{
}

void ReceiveBoxAccessible::install()
{
    // The static's initializer runs once, so the factory is installed once however many boxes are
    // made.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void ReceiveBoxAccessible::setListener(Listener l)
{
    listener = l;
}

bool ReceiveBoxAccessible::announcing()
{
    return listener || QAccessible::isActive();
}

void ReceiveBoxAccessible::announce(QAccessibleEvent *event)
{
    // Both may receive the same event.
    if (listener)
        listener(event);
    if (QAccessible::isActive())
        QAccessible::updateAccessibility(event);
}

ReceiveBox *ReceiveBoxAccessible::box() const
{
    return static_cast<ReceiveBox *>(widget());
}

void *ReceiveBoxAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State ReceiveBoxAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

QString ReceiveBoxAccessible::text(QAccessible::Text t) const
{
    if (t != QAccessible::Value)
        return QAccessibleWidget::text(t);
    const TextStore &store = box()->store();
    // A small text is given whole; a larger one only from the first visible position to the
    // position at the viewport's bottom-right corner, the text in view.
    if (store.size() <= ValueLimit)
        return box()->toPlainText();
    const qint64 from = box()->firstVisiblePosition();
    return store.text(
        {from, box()->positionAt(QPoint(box()->viewport()->width(), box()->viewport()->height()))});
}

qint64 ReceiveBoxAccessible::position(int offset) const
{
    // Negative offsets count as 0.
    return box()->store().positionOfUtf16(std::max(offset, 0));
}

int ReceiveBoxAccessible::offset(qint64 position) const
{
    return int(std::min<qint64>(box()->store().utf16Offset(position), INT_MAX));
}

void ReceiveBoxAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    // The box has at most one selection, index 0; anything else reads as 0 to 0.
    if (selectionIndex != 0 || !box()->hasSelection())
        return;
    const qint64 a = box()->anchorPosition();
    const qint64 c = box()->cursorPosition();
    *startOffset = offset(std::min(a, c));
    *endOffset = offset(std::max(a, c));
}

int ReceiveBoxAccessible::selectionCount() const
{
    return box()->hasSelection() ? 1 : 0;
}

void ReceiveBoxAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void ReceiveBoxAccessible::removeSelection(int selectionIndex)
{
    // Removing the selection collapses it onto the caret.
    if (selectionIndex == 0)
        box()->setSelection(box()->cursorPosition(), box()->cursorPosition());
}

void ReceiveBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    // The start offset becomes the anchor and the end the caret, so the caret may come before the
    // anchor.
    if (selectionIndex == 0)
        box()->setSelection(position(startOffset), position(endOffset));
}

int ReceiveBoxAccessible::cursorPosition() const
{
    return offset(box()->cursorPosition());
}

void ReceiveBoxAccessible::setCursorPosition(int position)
{
    const qint64 pos = this->position(position);
    box()->setSelection(pos, pos);
}

QString ReceiveBoxAccessible::text(int startOffset, int endOffset) const
{
    return box()->store().text({position(startOffset), position(endOffset)});
}

ReceiveBoxAccessible::Piece ReceiveBoxAccessible::pieceAt(int at,
                                                          QAccessible::TextBoundaryType type) const
{
    const TextStore &store = box()->store();
    const int count = characterCount();
    // Out-of-range offsets are clamped; with no boundary the piece is the whole text.
    at = std::clamp(at, 0, count);
    if (type == QAccessible::NoBoundary)
        return {{0, store.size()}, 0, count};
    qint64 exact = 0;
    const qint64 pos = store.positionOfUtf16(at, &exact);
    // An offset between the two units of a surrogate pair moves back to the pair's first unit.
    at = int(exact); // the start of a character beyond the BMP, when `at` fell inside it
    qint64 from = pos;
    qint64 to = pos;
    switch (type) {
    case QAccessible::CharBoundary: to = store.nextCharacter(pos); break;
    case QAccessible::LineBoundary: {
        // The row as shown, with the line break that ends it.
        const TextRows &rows = box()->rows();
        from = rows.rowOf(pos);
        to = rows.rowEnd(from);
        // The line break is part of the row only when the row ends a line before the end of the
        // text.
        if (rows.endsLine(to) && to < store.size())
            ++to;
        break;
    }
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: {
        const TextRange segment = TextSegments::segmentAt(
            store, pos,
            type == QAccessible::WordBoundary ? TextSegments::Word : TextSegments::Sentence);
        from = segment.from;
        to = segment.to;
        break;
    }
    default: {
        // A paragraph: the logical line, with its line break.
        const qint64 brk = store.findBack('\n', {0, pos});
        from = brk < 0 ? 0 : brk + 1;
        const qint64 next = store.find('\n', {pos, store.size()});
        to = next < 0 ? store.size() : next + 1;
        break;
    }
    }
    // Offsets counted from `at`, over the piece's own bytes only.
    const qint64 before = store.utf16Units({from, pos});
    const qint64 after = store.utf16Units({pos, to});
    return {{from, to},
            int(std::max<qint64>(0, at - before)),
            int(std::min<qint64>(INT_MAX, at + after))};
}

QString ReceiveBoxAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int *startOffset, int *endOffset) const
{
    const Piece piece = pieceAt(offset, boundaryType);
    *startOffset = piece.fromOffset;
    *endOffset = piece.toOffset;
    return box()->store().text(piece.range);
}

QString ReceiveBoxAccessible::textBeforeOffset(int offset,
                                               QAccessible::TextBoundaryType boundaryType,
                                               int *startOffset, int *endOffset) const
{
    const int start = pieceAt(offset, boundaryType).fromOffset;
    // A piece starting at 0 has nothing before it; -1 for both offsets says so.
    if (start <= 0) {
        *startOffset = *endOffset = -1;
        return {};
    }
    // The piece before is the one holding the unit just before this piece's start.
    return textAtOffset(start - 1, boundaryType, startOffset, endOffset);
}

QString ReceiveBoxAccessible::textAfterOffset(int offset,
                                              QAccessible::TextBoundaryType boundaryType,
                                              int *startOffset, int *endOffset) const
{
    const int end = pieceAt(offset, boundaryType).toOffset;
    // A piece reaching the end of the text has nothing after it.
    if (end >= characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(end, boundaryType, startOffset, endOffset);
}

int ReceiveBoxAccessible::characterCount() const
{
    return int(std::min<qint64>(box()->store().utf16Size(), INT_MAX));
}

QRect ReceiveBoxAccessible::characterRect(int offset) const
{
    const QRect r = box()->characterRect(position(offset));
    if (r.isNull())
        return r;
    // Moved to screen coordinates, as accessibility expects; a null rectangle stays null.
    return QRect(box()->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int ReceiveBoxAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = box()->viewport()->mapFromGlobal(point);
    // A point outside the viewport has no offset.
    if (!box()->viewport()->rect().contains(local))
        return -1;
    return offset(box()->positionAt(local));
}

void ReceiveBoxAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The end is brought into view first and the start last, so the start is shown when both
    // cannot be.
    box()->ensureVisible(position(endIndex));
    box()->ensureVisible(position(startIndex));
}

QString ReceiveBoxAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One run of plain text without attributes of its own.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void ReceiveBoxAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void ReceiveBoxAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void ReceiveBoxAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    // Selecting the range first lets insertText() replace it as one edit, recorded for undo.
    box()->setSelection(position(startOffset), position(endOffset));
    box()->insertText(text);
}
