// MessageBoxes: how the program shows a modal message and waits for it to be closed.
//
// msgBox() takes the prompt, a style (icon plus buttons, as the numbers below add up) and a
// title; an empty title means the application's title. It returns once the box is closed; the
// only button is OK, so which button closed it is not told.
#pragma once

#include <QString>

namespace msgbox {
enum Style : int {
    OkOnly = 0,
    Critical = 16,
};
} // namespace msgbox

class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    virtual void msgBox(const QString &prompt, msgbox::Style style = msgbox::OkOnly,
                        const QString &title = {})
        = 0;
};
