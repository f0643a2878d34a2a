#include "window/box_texts.h"

#include "textview/receive_box.h"

#include <QPlainTextEdit>
#include <QTextDocument>

BoxTexts::BoxTexts(QPlainTextEdit *sendBox, ReceiveBox *receiveBox)
    : m_send(sendBox),
      m_receive(receiveBox)
{
}

QString BoxTexts::sendText() const
{
    // Not toPlainText(): it turns a no-break space into a space and a line separator into LF.
    // The raw text is the box's characters as they are, with U+2029 between its lines (blocks);
    // the box holds no U+2029 otherwise, since it makes one entered into it a line break.
    return m_send->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

void BoxTexts::setReceiveText(const QString &text)
{
    m_display.reset();
    m_receive->setPlainText(m_display.shown(text));
}

void BoxTexts::appendReceiveText(const QString &text)
{
    m_receive->appendText(m_display.shown(text)); // the box takes nothing for an empty text
}
