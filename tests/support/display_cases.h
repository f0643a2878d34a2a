// The display table: how each kind of received character shows in the receive box, as a list of
// cases whose received text is whole characters. The display's own test runs it through
// ReceiveDisplay; the window's test sends each case down a pty as UTF-8 and reads the box, so the
// two cannot drift apart. What depends on how text is cut into reads (line ends across reads,
// surrogate halves) stays with the test it belongs to.
#pragma once

#include <QList>
#include <QString>

struct DisplayCase
{
    const char *name;
    QString received;
    QString shown;
};

QList<DisplayCase> displayCases();
