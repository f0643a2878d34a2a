// ReceiveDisplay: how received characters are shown in the receive box.
//
// CR, LF and CR LF each become one line break, also when the CR and the LF arrive in different
// reads. NUL and the other control characters except TAB show as their visible symbols (U+2400
// block), so no received character disappears from view. A line that runs past LongestLine
// characters without a break goes on in a new line of the box: the box lays out a whole line
// again whenever text is added to it, so one endless line would make every append slower than the
// last. Everything else passes unchanged.
#pragma once

#include <QString>

class ReceiveDisplay
{
public:
    static constexpr qsizetype LongestLine = 4096;

    QString shown(const QString &received);
    void reset()
    {
        m_afterCr = false;
        m_column = 0;
    }

private:
    bool m_afterCr = false;
    qsizetype m_column = 0; // characters shown since the last line break
};
