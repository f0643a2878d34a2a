#include "serial/multibyte_decoder.h"

namespace {

constexpr char16_t kBad = 0xFFFD;

bool within(uchar b, uchar low, uchar high)
{
    return b >= low && b <= high;
}

} // namespace

MultibyteDecoder::MultibyteDecoder(CodePage::Id id)
    : m_page(id),
      m_shiftJis(id == CodePage::Id::ShiftJis),
      m_double(std::make_unique<char16_t[]>(0x10000))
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
        return within(t, 0x40, 0x7E) || within(t, 0x80, 0xFC) ? Shape{Shape::Code, 2}
                                                              : Shape{Shape::Bad, 1};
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

char16_t MultibyteDecoder::lookUp(const uchar *p, int size)
{
    char16_t *slot = nullptr;
    if (size == 1) {
        slot = &m_single[p[0]];
    } else if (size == 2) {
        slot = &m_double[(p[0] << 8) | p[1]];
    } else {
        return kUndefined; // JIS X 0212: see the header
    }
    if (*slot == kUnknown) {
        QString text;
        if (!m_page.toUnicode(QByteArrayView(p, size), text) || text.isEmpty())
            *slot = kUndefined;
        else
            *slot = text.size() == 1 && !text[0].isSurrogate() ? text[0].unicode()
                : text.size() == 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate()
                ? kWide
                : kUndefined;
    }
    return *slot;
}

bool MultibyteDecoder::write(const uchar *p, int size, char16_t *&to)
{
    const char16_t c = lookUp(p, size);
    if (c == kUndefined)
        return false;
    if (c != kWide) {
        *to++ = c;
        return true;
    }
    // Beyond the BMP: two units, never more than the code's bytes.
    QString text;
    m_page.toUnicode(QByteArrayView(p, size), text);
    for (const QChar unit : std::as_const(text))
        *to++ = unit.unicode();
    return true;
}

void MultibyteDecoder::decode(QByteArrayView bytes, QString &out)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (m_heldSize > 0 && p < end) {
        m_held[m_heldSize++] = *p++;
        drainHeld(out);
    }
    // Every code and every U+FFFD stands for at least one byte and gives one UTF-16 unit (two
    // only for a code of at least two bytes).
    const qsizetype start = out.size();
    out.resize(start + (end - p));
    char16_t *const first = reinterpret_cast<char16_t *>(out.data()) + start;
    char16_t *to = first;
    while (p < end) {
        if (*p < 0x80) {
            *to++ = *p++;
            continue;
        }
        const Shape s = shape(p, end - p);
        if (s.kind == Shape::Code) {
            if (write(p, s.size, to)) {
                p += s.size;
            } else {
                *to++ = kBad; // a whole code with no character: all but its last byte
                p += s.size == 3 ? 3 : qMax(1, s.size - 1);
            }
        } else if (s.kind == Shape::Bad) {
            *to++ = kBad; // bytes that start no code, or a code cut short
            p += s.size;
        } else { // More: the rest of the read is the start of a code
            for (; p < end; ++p)
                m_held[m_heldSize++] = *p;
        }
    }
    out.resize(start + (to - first));
}

void MultibyteDecoder::drainHeld(QString &out)
{
    while (m_heldSize > 0) {
        const Shape s = shape(m_held.data(), m_heldSize);
        if (s.kind == Shape::More)
            return;
        int used = s.size;
        char16_t units[2];
        char16_t *to = units;
        if (s.kind == Shape::Ascii) {
            *to++ = m_held[0];
        } else if (s.kind == Shape::Bad || !write(m_held.data(), s.size, to)) {
            *to++ = kBad;
            if (s.kind == Shape::Code)
                used = s.size == 3 ? 3 : qMax(1, s.size - 1);
        }
        out.append(reinterpret_cast<const QChar *>(units), to - units);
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
