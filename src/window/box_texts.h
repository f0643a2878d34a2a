// BoxTexts: the serial link's view of the window's two text boxes.
//
// The send text is the send box's characters exactly as the box holds them (a no-break space, a
// line separator, a byte order mark stay what they are), its lines joined by LF. The box itself
// makes a paragraph separator, U+FDD0 or U+FDD1 entered into it a line break, so those go out as
// LF.
//
// Received text goes through ReceiveDisplay and is
// appended to the receive box at once, at a cost that does not grow with what the box holds; the
// box keeps the user's caret, selection and view as it promises. Setting the receive text
// replaces it and starts the display afresh (a CR at the end of the old text no longer pairs
// with an LF that follows).
#pragma once

#include "link/link_texts.h"
#include "window/receive_display.h"

class QPlainTextEdit;
class ReceiveBox;

class BoxTexts : public LinkTexts
{
public:
    BoxTexts(QPlainTextEdit *sendBox, ReceiveBox *receiveBox);

    QString sendText() const override;
    void setReceiveText(const QString &text) override;
    void appendReceiveText(const QString &text) override;

private:
    QPlainTextEdit *m_send;
    ReceiveBox *m_receive;
    ReceiveDisplay m_display;
};
