/*
 * Records what the window's texts and boxes are asked to do. Each action is also written to the
 * journal when one is set, so steps can be ordered across fakes.
 */
#include "support/fake_texts.h"

QString FakeTexts::sendText() const
{
    if (journal)
        *journal << QStringLiteral("read send text");
    return send;
}

void FakeTexts::setReceiveText(const QString &text)
{
    if (journal)
        *journal << QStringLiteral("set receive:") + text;
    receive = text;
}

void FakeTexts::appendReceiveText(const QString &text)
{
    if (journal)
        *journal << QStringLiteral("append receive:") + text;
    receive += text;
    // Counts appends, so a test can tell many appends from one.
    ++appends;
}

void FakeBoxes::msgBox(const QString &prompt, msgbox::Style style, const QString &title)
{
    shown.append({prompt, style, title});
    if (journal)
        *journal << QStringLiteral("box:") + prompt;
    // Runs after the box is recorded and journaled, so code inside it sees the box as already
    // shown.
    if (whileShown)
        whileShown();
}
