// The benchmark's text: numbered lines of mixed ASCII and Japanese, the same on every run.
//
// Received lines end in CR LF; send lines end in LF (as a text box gives them back). A stream of
// N bytes is the longest run of whole lines that is not longer than N bytes, so both ends of the
// benchmark can produce it independently. Nothing here fails.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace benchtext {

// Line `index` in UTF-8, ending in CR LF.
QByteArray line(qint64 index);

// Gives each line of the stream of `maxBytes` bytes to `sink`; returns the stream's length.
qint64 forEachLine(qint64 maxBytes, const std::function<void(const QByteArray &)> &sink);

// The stream as the receive box shows it: CR LF becomes one "\n".
QString shown(qint64 maxBytes);

// Where the stream passes each whole megabyte (10^6 bytes): the line end at which it does, as
// the count of bytes and of shown characters up to it. Entry 0 is the start.
struct Mark
{
    qint64 bytes = 0;
    qint64 shownChars = 0;
};
QList<Mark> megabyteMarks(qint64 maxBytes);

// `utf8`, text of these lines, in Shift_JIS (every character of the lines has a code there).
QByteArray inShiftJis(const QByteArray &utf8);

// The send box's text of about `maxBytes` bytes (the same lines, ending in LF), and the bytes
// the far end receives when it is sent: its UTF-8 and one CR.
QString sendText(qint64 maxBytes);
QByteArray sentBytes(qint64 maxBytes);

} // namespace benchtext
