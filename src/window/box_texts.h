// BoxTexts: the serial link's view of the window's two text boxes.
//
// The send text is the send box's characters exactly as the box holds them (a no-break space, a
// line separator, a byte order mark stay what they are), its lines joined by LF. The box itself
// makes a paragraph separator, U+FDD0 or U+FDD1 entered into it a line break, so those go out as
// LF.
//
// Received text is appended at the end of the receive box as ReceiveDisplay shows it, through a
// cursor of its own: the user's caret and selection stay where they are, and so does the view,
// except that a caret at the end (with nothing selected) moves on to the new end and the newest
// text stays in view. Appending costs the same however much the box holds. Setting the receive
// text replaces it, including anything not yet shown.
//
// Received text reaches the box in batches, because every change of the box costs a layout and a
// repaint: text that arrives after the box has been left alone for BatchInterval goes in at the
// next pass of the event loop; while text keeps coming, it waits until BatchInterval has passed
// since the last append and goes in together with everything that arrived meanwhile. So text
// shows at most BatchInterval after it arrived. receiveText() includes all appended text at once,
// whether the box shows it yet or not.
#pragma once

#include "serial/link_texts.h"
#include "window/receive_display.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>

class QPlainTextEdit;

class BoxTexts : public LinkTexts
{
public:
    static constexpr std::chrono::milliseconds BatchInterval{10};

    BoxTexts(QPlainTextEdit *sendBox, QPlainTextEdit *receiveBox);

    QString sendText() const override;
    QString receiveText() const override;
    void setReceiveText(const QString &text) override;
    void appendReceiveText(const QString &text) override;

private:
    void showPending();
    void insertAtEnd(const QString &shown);

    QPlainTextEdit *m_send;
    QPlainTextEdit *m_receive;
    ReceiveDisplay m_display;
    QString m_pending; // shown form, not in the box yet
    QTimer m_showTimer;
    QElapsedTimer m_sinceShown;
};
