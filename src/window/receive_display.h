// ReceiveDisplay: how received characters are shown in the receive box.
//
// CR, LF and CR LF each become one line break, also when the CR and the LF arrive in different
// reads. NUL and the other control characters except TAB show as their visible symbols (U+2400
// block), so no received character disappears from view. Everything else passes unchanged.
#pragma once

#include <QString>

class ReceiveDisplay
{
public:
    QString shown(const QString &received);
    void reset() { m_afterCr = false; }

private:
    bool m_afterCr = false;
};
