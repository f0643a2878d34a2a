// ReceiveBoxAccessible: what screen readers see of a ReceiveBox.
//
// An editable, multi-line text with its caret and selection, through Qt's accessibility
// interfaces (QAccessibleTextInterface, QAccessibleEditableTextInterface). Offsets count UTF-16
// code units, as those interfaces do; a text longer than INT_MAX units is seen up to there.
// A line is a row as shown (wrapped at the box's width), with the line break that ends it; a
// word and a sentence are found by TextSegments, a bounded look around the offset; a paragraph
// is the logical line. So a question about a character, word, line or sentence costs about the
// same on a line of any length, and none builds the logical line.
// The accessible name's value (QAccessible::Value) is the whole text while it is at most
// ValueLimit units, else the rows in view. install() registers the factory once; calls with
// offsets out of range are clamped, and none fails.
#pragma once

#include "textview/text_range.h"

#include <QAccessibleWidget>

class ReceiveBox;

class ReceiveBoxAccessible : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface
{
public:
    static constexpr qint64 ValueLimit = 1 << 20;

    explicit ReceiveBoxAccessible(ReceiveBox *box);
    static void install();
    // The box's announcements of its changes (text inserted, removed or replaced, caret and
    // selection moved) go to the accessibility framework while an assistive technology listens
    // (QAccessible::isActive()), and to the listener set here, if any (for tests: Qt offers no
    // public way to make the framework listen). A removal or replacement announces at most
    // ValueLimit units of the text it took away (the start of a longer one), so that emptying a
    // box that holds a gigabyte does not build a copy of it.
    using Listener = void (*)(QAccessibleEvent *event);
    static void setListener(Listener listener);
    static bool announcing();
    static void announce(QAccessibleEvent *event);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    ReceiveBox *box() const;
    qint64 position(int offset) const;
    int offset(qint64 position) const;
    // The piece of text around `offset` that `type` bounds, as positions and as offsets.
    struct Piece
    {
        TextRange range;
        int fromOffset;
        int toOffset;
    };
    Piece pieceAt(int offset, QAccessible::TextBoundaryType type) const;
};
