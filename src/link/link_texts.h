// LinkTexts: the two texts the serial link works on, as the window holds them.
//
// sendText() is the send box's text. setReceiveText(t) replaces the received text with t;
// appendReceiveText(s) adds s at its end, at a cost that does not grow with what the box holds.
#pragma once

#include <QString>

class LinkTexts
{
public:
    virtual ~LinkTexts() = default;
    virtual QString sendText() const = 0;
    virtual void setReceiveText(const QString &text) = 0;
    virtual void appendReceiveText(const QString &text) = 0;
};
