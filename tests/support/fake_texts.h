// FakeTexts and FakeBoxes: the window's texts and message boxes without a window.
//
// Both can write what happens to them into a shared journal, so a test can check the order of
// the steps across the texts, the boxes and a scripted device.
#pragma once

#include "link/link_texts.h"
#include "link/message_boxes.h"

#include <QList>
#include <QStringList>

#include <functional>

class FakeTexts : public LinkTexts
{
public:
    QString sendText() const override;
    void setReceiveText(const QString &text) override;
    void appendReceiveText(const QString &text) override;

    QString send;
    QString receive;
    int appends = 0;
    QStringList *journal = nullptr;
};

struct ShownBox
{
    QString prompt;
    msgbox::Style style = msgbox::OkOnly;
    QString title;
};

class FakeBoxes : public MessageBoxes
{
public:
    void msgBox(const QString &prompt, msgbox::Style style, const QString &title) override;

    QList<ShownBox> shown;
    std::function<void()> whileShown; // runs as if inside the modal loop
    QStringList *journal = nullptr;
};
