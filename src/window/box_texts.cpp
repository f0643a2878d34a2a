#include "window/box_texts.h"

#include "window/receive_box.h"

#include <QPlainTextEdit>

BoxTexts::BoxTexts(QPlainTextEdit *sendBox, ReceiveBox *receiveBox) : m_send(sendBox), m_receive(receiveBox) {}

QString BoxTexts::sendText() const
{
    return m_send->toPlainText();
}

void BoxTexts::setReceiveText(const QString &text)
{
    m_display.reset();
    m_receive->setPlainText(m_display.shown(text));
}

void BoxTexts::appendReceiveText(const QString &text)
{
    if (!text.isEmpty())
        m_receive->appendText(m_display.shown(text));
}
