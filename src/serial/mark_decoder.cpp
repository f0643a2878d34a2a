/*
 * feed() runs the three-state machine of mark_decoder.h over each chunk. m_state outlives the
 * call, so a chunk may end in Escape or Marked, and the next feed() or finish() completes the
 * mark.
 */
#include "serial/mark_decoder.h"

#include <cstring>

MarkCounts MarkDecoder::feed(QByteArrayView chunk, QByteArray &out, QList<qsizetype> *errorsAt)
{
    MarkCounts counts;
    const char *p = chunk.data();
    const char *const end = p + chunk.size();
    while (p < end) {
        switch (m_state) {
        case State::Data: {
            // Copy the run up to the next escape byte in one go.
            const auto *ff = static_cast<const char *>(std::memchr(p, 0xFF, size_t(end - p)));
            const char *runEnd = ff ? ff : end;
            out.append(p, runEnd - p);
            p = runEnd;
            if (ff) {
                m_state = State::Escape;
                // The 0xFF is consumed here; if it ended the chunk, the next feed() starts in
                // Escape.
                ++p;
            }
            break;
        }
        case State::Escape:
            if (*p == '\377') {
                out.append('\377');
                ++p;
                m_state = State::Data;
            } else if (*p == '\0') {
                ++p;
                m_state = State::Marked;
            } else {
                // Not a mark the kernel writes: keep the lone 0xFF and read on from here.
                out.append('\377');
                // p is not advanced, so this byte is read again as data: "\377A" gives 0xFF then
                // A.
                m_state = State::Data;
            }
            break;
        case State::Marked:
            if (*p == '\0') {
                ++counts.zeroMarks;
            } else {
                ++counts.errorBytes;
                if (errorsAt)
                    errorsAt->append(out.size());
                out.append(m_replacement);
            }
            ++p;
            m_state = State::Data;
            break;
        }
    }
    return counts;
}

void MarkDecoder::finish(QByteArray &out)
{
    if (m_state == State::Escape)
        out.append('\377');
    m_state = State::Data;
}
