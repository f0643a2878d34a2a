#include "window/box_texts.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextCursor>

#include <utility>

using namespace std::chrono_literals;

BoxTexts::BoxTexts(QPlainTextEdit *sendBox, QPlainTextEdit *receiveBox) : m_send(sendBox), m_receive(receiveBox)
{
    m_showTimer.setSingleShot(true);
    m_showTimer.setTimerType(Qt::PreciseTimer);
    m_showTimer.callOnTimeout(&m_showTimer, [this] { showPending(); });
}

QString BoxTexts::sendText() const
{
    // Not toPlainText(): it turns a no-break space into a space and a line separator into LF.
    // The raw text is the box's characters as they are, with U+2029 between its lines (blocks);
    // the box holds no U+2029 otherwise, since it makes one entered into it a line break.
    return m_send->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

QString BoxTexts::receiveText() const
{
    return m_receive->toPlainText() + m_pending;
}

void BoxTexts::setReceiveText(const QString &text)
{
    m_showTimer.stop();
    m_pending.clear();
    m_display.reset();
    m_receive->setPlainText(m_display.shown(text));
}

void BoxTexts::appendReceiveText(const QString &text)
{
    if (text.isEmpty())
        return;
    m_pending += m_display.shown(text);
    if (m_pending.isEmpty() || m_showTimer.isActive())
        return;
    const std::chrono::milliseconds since =
        m_sinceShown.isValid() ? std::chrono::milliseconds(m_sinceShown.elapsed()) : BatchInterval;
    m_showTimer.start(since >= BatchInterval ? 0ms : BatchInterval - since);
}

void BoxTexts::showPending()
{
    const QString shown = std::exchange(m_pending, QString());
    if (!shown.isEmpty())
        insertAtEnd(shown);
    m_sinceShown.start(); // from the end of this append: the event loop gets the interval whole
}

void BoxTexts::insertAtEnd(const QString &shown)
{
    QScrollBar *vertical = m_receive->verticalScrollBar();
    QScrollBar *horizontal = m_receive->horizontalScrollBar();
    const QTextCursor before = m_receive->textCursor();
    const int anchor = before.anchor();
    const int position = before.position();
    const bool follow = !before.hasSelection() && before.atEnd();
    const int top = vertical->value();
    const int left = horizontal->value();

    QTextCursor end(m_receive->document());
    end.movePosition(QTextCursor::End);
    end.insertText(shown);

    if (follow) {
        // The caret was carried along to the new end; keep it in view.
        vertical->setValue(vertical->maximum());
        return;
    }
    QTextCursor user = m_receive->textCursor();
    if (user.anchor() == anchor && user.position() == position)
        return;
    // A selection that reached the end was stretched over the new text: put it back, and the
    // view with it (setting the cursor scrolls to it).
    user.setPosition(anchor);
    user.setPosition(position, QTextCursor::KeepAnchor);
    m_receive->setTextCursor(user);
    vertical->setValue(top);
    horizontal->setValue(left);
}
