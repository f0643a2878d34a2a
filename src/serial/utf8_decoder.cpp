#include "serial/utf8_decoder.h"

void Utf8Decoder::decode(QByteArrayView bytes, QString &out)
{
    // Each byte gives at most one UTF-16 unit (a four-byte character gives two), and the first
    // byte may give two: the U+FFFD of a sequence held from the last call, then its own.
    const qsizetype start = out.size();
    out.resize(start + bytes.size() + 1);
    char16_t *const first = reinterpret_cast<char16_t *>(out.data()) + start;
    char16_t *to = first;

    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (p < end) {
        if (m_needed == 0) {
            while (p < end && *p < 0x80)
                *to++ = *p++;
            if (p == end)
                break;
            const uchar lead = *p++;
            if (lead >= 0xC2 && lead <= 0xDF) {
                m_needed = 1;
                m_codePoint = lead & 0x1F;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                m_needed = 2;
                m_codePoint = lead & 0x0F;
                if (lead == 0xE0)
                    m_lower = 0xA0; // below: overlong
                else if (lead == 0xED)
                    m_upper = 0x9F; // above: a surrogate
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                m_needed = 3;
                m_codePoint = lead & 0x07;
                if (lead == 0xF0)
                    m_lower = 0x90; // below: overlong
                else if (lead == 0xF4)
                    m_upper = 0x8F; // above: beyond U+10FFFF
            } else {
                *to++ = 0xFFFD; // a continuation byte alone, C0, C1 or F5 to FF: never a start
            }
            continue;
        }
        const uchar next = *p;
        if (next < m_lower || next > m_upper) {
            // The held sequence cannot go on: one U+FFFD for it, and this byte is read afresh.
            *to++ = 0xFFFD;
            *this = Utf8Decoder();
            continue;
        }
        ++p;
        m_lower = 0x80;
        m_upper = 0xBF;
        m_codePoint = (m_codePoint << 6) | (next & 0x3F);
        if (--m_needed == 0) {
            if (m_codePoint >= 0x10000) {
                *to++ = char16_t(0xD800 + ((m_codePoint - 0x10000) >> 10));
                *to++ = char16_t(0xDC00 + (m_codePoint & 0x3FF));
            } else {
                *to++ = char16_t(m_codePoint);
            }
            m_codePoint = 0;
        }
    }
    out.resize(start + (to - first));
}

void Utf8Decoder::finish(QString &out)
{
    if (!holding())
        return;
    out.append(QChar(QChar::ReplacementCharacter));
    reset();
}
