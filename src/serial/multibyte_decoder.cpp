#include "serial/multibyte_decoder.h"

namespace {

constexpr char16_t kBad = 0xFFFD;

bool within(uchar b, uchar low, uchar high)
{
    return b >= low && b <= high;
}

} // namespace

MultibyteDecoder::MultibyteDecoder(CodePage::Id id) : m_page(id), m_shiftJis(id == CodePage::Id::ShiftJis)
{
}

MultibyteDecoder::Shape MultibyteDecoder::shape(const uchar *p, qsizetype n) const
{
    const uchar b = p[0];
    if (b < 0x80)
        return {Shape::Ascii, 1};
    if (m_shiftJis) {
        if (within(b, 0xA1, 0xDF))
            return {Shape::Code, 1}; // half-width katakana
        if (!within(b, 0x81, 0x9F) && !within(b, 0xE0, 0xFC))
            return {Shape::Bad, 1}; // 80, A0, FD-FF
        if (n < 2)
            return {Shape::More, 0};
        const uchar t = p[1];
        return within(t, 0x40, 0x7E) || within(t, 0x80, 0xFC) ? Shape{Shape::Code, 2} : Shape{Shape::Bad, 1};
    }
    // EUC-JP: A1-FE A1-FE (JIS X 0208), 8E A1-DF (katakana), 8F A1-FE A1-FE (JIS X 0212).
    if (b == 0x8E) {
        if (n < 2)
            return {Shape::More, 0};
        return within(p[1], 0xA1, 0xDF) ? Shape{Shape::Code, 2} : Shape{Shape::Bad, 1};
    }
    const int size = b == 0x8F ? 3 : 2;
    if (b != 0x8F && !within(b, 0xA1, 0xFE))
        return {Shape::Bad, 1};
    for (int i = 1; i < size; ++i) {
        if (i >= n)
            return {Shape::More, 0};
        if (!within(p[i], 0xA1, 0xFE))
            return {Shape::Bad, i};
    }
    return {Shape::Code, size};
}

const uchar *MultibyteDecoder::convertRun(const uchar *p, const uchar *end, QString &out, int &size)
{
    if (p == end || m_page.toUnicode(QByteArrayView(p, end - p), out))
        return end;
    // Somewhere in the run is a code the converter does not define: code by code up to it.
    while (p < end) {
        const Shape s = shape(p, end - p);
        if (s.kind == Shape::Ascii) {
            out.append(QChar(*p));
        } else if (!m_page.toUnicode(QByteArrayView(p, s.size), out)) {
            size = s.size;
            return p;
        }
        p += s.size;
    }
    return end;
}

void MultibyteDecoder::decode(QByteArrayView bytes, QString &out)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (m_heldSize > 0 && p < end) {
        m_held[m_heldSize++] = *p++;
        drainHeld(out);
    }
    while (p < end) {
        // ASCII as it is.
        const uchar *const ascii = p;
        while (p < end && *p < 0x80)
            ++p;
        if (p > ascii)
            out.append(QLatin1StringView(reinterpret_cast<const char *>(ascii), p - ascii));
        if (p == end)
            break;
        // A run of whole codes, ASCII among them, in one call of the converter.
        const uchar *const run = p;
        Shape s{Shape::Ascii, 0};
        while (p < end) {
            s = shape(p, end - p);
            if (s.kind != Shape::Ascii && s.kind != Shape::Code)
                break;
            p += s.size;
        }
        int refused = 0;
        const uchar *const stop = convertRun(run, p, out, refused);
        if (stop != p) {
            // A whole code with no character: one U+FFFD for all but its last byte.
            out.append(QChar(kBad));
            p = stop + qMax(1, refused - 1);
            continue;
        }
        if (p == end)
            break;
        if (s.kind == Shape::More) {
            for (; p < end; ++p)
                m_held[m_heldSize++] = *p;
            break;
        }
        out.append(QChar(kBad)); // Bad: bytes that start no code, or a code cut short
        p += s.size;
    }
}

void MultibyteDecoder::drainHeld(QString &out)
{
    while (m_heldSize > 0) {
        const Shape s = shape(m_held.data(), m_heldSize);
        int used = s.size;
        switch (s.kind) {
        case Shape::More:
            return;
        case Shape::Ascii:
            out.append(QChar(m_held[0]));
            break;
        case Shape::Code:
            if (!m_page.toUnicode(QByteArrayView(m_held.data(), s.size), out)) {
                out.append(QChar(kBad));
                used = qMax(1, s.size - 1);
            }
            break;
        case Shape::Bad:
            out.append(QChar(kBad));
            break;
        }
        std::copy(m_held.begin() + used, m_held.begin() + m_heldSize, m_held.begin());
        m_heldSize -= used;
    }
}

void MultibyteDecoder::interrupt(QString &out)
{
    // What is held after a call is always one unfinished code.
    if (m_heldSize > 0)
        out.append(QChar(kBad));
    m_heldSize = 0;
}
