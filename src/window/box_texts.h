// BoxTexts: the serial link's view of the window's two text boxes.
//
// The send text is the send box's plain text. Received text is appended at the end of the
// receive box as ReceiveDisplay shows it, through a cursor of its own: the user's caret and
// selection stay where they are, and when the caret is at the end the newest text stays in view.
// Appending costs the same however much the box holds. Setting the receive text replaces it.
#pragma once

#include "serial/link_texts.h"
#include "window/receive_display.h"

class QPlainTextEdit;

class BoxTexts : public LinkTexts
{
public:
    BoxTexts(QPlainTextEdit *sendBox, QPlainTextEdit *receiveBox) : m_send(sendBox), m_receive(receiveBox) {}

    QString sendText() const override;
    QString receiveText() const override;
    void setReceiveText(const QString &text) override;
    void appendReceiveText(const QString &text) override;

private:
    QPlainTextEdit *m_send;
    QPlainTextEdit *m_receive;
    ReceiveDisplay m_display;
};
