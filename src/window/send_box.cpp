#include "window/send_box.h"

#include <QMimeData>

namespace {

// Whether `source` holds data in any format: Qt 6.4.0 to 6.4.2 read the first of the formats
// without looking whether there is one.
bool holdsData(const QMimeData *source)
{
    return source && !source->formats().isEmpty();
}

} // namespace

SendBox::SendBox(QWidget *parent) : QPlainTextEdit(parent) {}

bool SendBox::canInsertFromMimeData(const QMimeData *source) const
{
    return holdsData(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void SendBox::insertFromMimeData(const QMimeData *source)
{
    // The text is taken here and inserted as typed text is: Qt's own text control asks the
    // clipboard for its formats again, and on X11 a second answer may be empty when the first was
    // not (the owner timing out in between), which is the same crash.
    if (!holdsData(source))
        return;
    const QString text = source->text();
    if (!text.isEmpty())
        insertPlainText(text);
}
