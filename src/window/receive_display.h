// ReceiveDisplay: how received characters are shown in the receive box.
//
// Every received character stays in view, in its place, and changes nothing around it:
// - CR, LF and CR LF each become one line break, also when the CR and the LF arrive in different
//   reads. TAB passes.
// - NUL, the other C0 control characters and DEL show as their symbols from the U+2400 block
//   (␀ … ␟, ␡).
// - Characters the box would hide, or would take as a line break or as an instruction to reorder
//   the text around them, show as their code in hex between single guillemets, "‹U+0085›": the C1
//   control characters U+0080–U+009F; the line and paragraph separators U+2028 and U+2029; every
//   format character (Unicode category Cf: the bidirectional marks, embeddings, overrides and
//   isolates U+061C, U+200E, U+200F, U+202A–U+202E, U+2066–U+2069, and the invisible ones such
//   as U+00AD, U+200B–U+200D, U+2060, U+FEFF); the noncharacters (U+FDD0–U+FDEF and the last two
//   code points of each plane, among them U+FDD0 and U+FDD1, which mark frames in the box); and
//   the object replacement character U+FFFC.
// - Everything else passes unchanged.
// A surrogate pair split between two reads is shown as one character: a high surrogate that ends a
// read is held until the next read. Nothing here fails.
#pragma once

#include <QString>

class ReceiveDisplay
{
public:
    QString shown(const QString &received);
    void reset()
    {
        m_afterCr = false;
        m_highSurrogate = QChar();
    }

private:
    bool m_afterCr = false;
    QChar m_highSurrogate; // the first half of a pair whose second half has not arrived yet
};
