#include "window/box_texts.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

QString BoxTexts::sendText() const
{
    return m_send->toPlainText();
}

QString BoxTexts::receiveText() const
{
    return m_receive->toPlainText();
}

void BoxTexts::setReceiveText(const QString &text)
{
    m_display.reset();
    m_receive->setPlainText(m_display.shown(text));
}

void BoxTexts::appendReceiveText(const QString &text)
{
    if (text.isEmpty())
        return;
    const QString shown = m_display.shown(text);
    if (shown.isEmpty())
        return;
    const bool caretAtEnd = m_receive->textCursor().atEnd();
    QTextCursor end(m_receive->document());
    end.movePosition(QTextCursor::End);
    end.insertText(shown);
    if (caretAtEnd) {
        // The user's caret was carried along to the new end; keep it in view.
        QScrollBar *bar = m_receive->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}
