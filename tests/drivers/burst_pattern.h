// The stream that the rig's far end sends for a burst: numbered lines, so that loss and order show.
//
// Both ends make it from its length alone: the host writes burstBytes(n) and the guest checks what
// arrived against the same bytes. Line k is its number in seven digits, a space, letters and a
// line feed, `width` bytes in all (64 unless asked; at least 9); the last line may be cut short.
// Pure code.
#pragma once

#include <QByteArray>

inline QByteArray burstBytes(qsizetype size, int width = 64)
{
    QByteArray out;
    out.reserve(size + width);
    for (qint64 n = 0; out.size() < size; ++n) {
        out += QByteArray::number(n).rightJustified(7, '0') + ' ';
        for (int i = 8; i < width - 1; ++i)
            out += char('a' + (n + i) % 26);
        out += '\n';
    }
    out.truncate(size);
    return out;
}
