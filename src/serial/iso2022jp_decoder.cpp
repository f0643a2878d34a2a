/*
 * Decodes ISO-2022-JP with a small state machine. decode() copies runs of ASCII straight to the
 * output, follows escapes through m_escape, and passes every other byte to take(). take() turns
 * JIS X 0208 pairs and katakana into EUC-JP codes gathered in m_euc. flush() converts that batch
 * through the CodePage before any character is appended directly, so the output keeps the input's
 * order. interrupt() and finish() end a read or the stream, and an unfinished escape or pair gives
 * U+FFFD.
 */
#include "serial/iso2022jp_decoder.h"

namespace {

constexpr char16_t kBad = 0xFFFD;
constexpr uchar kEsc = 0x1B;

bool isGraphic(uchar b)
{
    return b >= 0x21 && b <= 0x7E;
}

} // namespace

// The converter is always EUC-JP; this class produces the codes it is given.
Iso2022JpDecoder::Iso2022JpDecoder() : m_page(CodePage::Id::EucJp) {}

void Iso2022JpDecoder::reset()
{
    m_mode = Mode::Ascii;
    m_escape = 0;
    m_lead = 0;
    m_euc.clear();
}

void Iso2022JpDecoder::flush(QString &out)
{
    // An empty batch, or a batch that converts whole, needs nothing more. Only a failure falls
    // back to converting pair by pair, since m_euc always grows two bytes at a time.
    if (m_euc.isEmpty() || m_page.toUnicode(m_euc, out)) {
        m_euc.clear();
        return;
    }
    // A code the converter does not define: code by code, one U+FFFD for each that fails.
    for (qsizetype i = 0; i < m_euc.size(); i += 2) {
        if (!m_page.toUnicode(QByteArrayView(m_euc).sliced(i, 2), out))
            out.append(QChar(kBad));
    }
    m_euc.clear();
}

void Iso2022JpDecoder::decode(QByteArrayView bytes, QString &out)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (p < end) {
        if (m_mode == Mode::Ascii && m_escape == 0) {
            // ASCII as it is, up to the next escape or byte above 7F.
            const uchar *const ascii = p;
            // The fast path is taken only in ASCII mode with no escape pending. It stops at ESC or
            // at a byte of 80 or above, which take() then reports.
            while (p < end && *p < 0x80 && *p != kEsc)
                ++p;
            if (p > ascii) {
                out.append(QLatin1StringView(reinterpret_cast<const char *>(ascii), p - ascii));
                continue;
            }
        }
        const uchar b = *p;
        if (m_escape != 0) {
            // After ESC, a '(' or '$' is kept as the intermediate byte while the final byte is
            // awaited.
            if (m_escape == kEsc && (b == '(' || b == '$')) {
                m_escape = b;
                ++p;
                continue;
            }
            Mode next = m_mode;
            const bool known = (m_escape == '(' && (b == 'B' || b == 'J' || b == 'I'))
                || (m_escape == '$' && (b == '@' || b == 'B'));
            if (known)
                next = b == 'B' && m_escape == '(' ? Mode::Ascii
                    : b == 'J'                     ? Mode::Roman
                    : b == 'I'                     ? Mode::Katakana
                                                   : Mode::Jis0208;
            // For an unknown sequence such as ESC ( X, one U+FFFD is written and p is not
            // advanced, so X is decoded on the next turn in the current mode.
            m_escape = 0;
            if (!known) {
                out.append(QChar(kBad)); // the escape so far; this byte is read afresh
                continue;
            }
            m_mode = next;
            ++p;
            continue;
        }
        ++p;
        if (b == kEsc) {
            // An escape cuts off a pending JIS X 0208 first byte. The batch is flushed first, so
            // the U+FFFD comes after the codes before it.
            if (m_lead != 0) {
                flush(out);
                out.append(QChar(kBad));
                m_lead = 0;
            }
            flush(out);
            m_escape = kEsc;
            continue;
        }
        take(b, out);
    }
    // The batch is flushed at the end of every call, so gathered codes appear now. A pending lead
    // byte or escape is carried into the next call.
    flush(out);
}

void Iso2022JpDecoder::take(uchar b, QString &out)
{
    if (m_lead != 0) {
        if (isGraphic(b)) {
            // For example, the JIS pair 30 21 becomes the EUC-JP code B0 A1.
            m_euc.append(char(m_lead | 0x80));
            m_euc.append(char(b | 0x80));
            m_lead = 0;
            return;
        }
        flush(out);
        out.append(QChar(kBad)); // a first byte without its second; this byte is read afresh
        m_lead = 0;
    }
    if (b >= 0x80) {
        flush(out);
        out.append(QChar(kBad));
        return;
    }
    switch (m_mode) {
    case Mode::Jis0208:
        if (isGraphic(b)) {
            m_lead = b;
            return;
        }
        break;
    case Mode::Katakana:
        if (b >= 0x21 && b <= 0x5F) {
            m_euc.append(char(0x8E));
            m_euc.append(char(b | 0x80));
            return;
        }
        // Graphic bytes 60 to 7E have no katakana and give U+FFFD. Spaces and control characters
        // fall through and are copied as they are.
        if (isGraphic(b)) {
            flush(out);
            out.append(QChar(kBad));
            return;
        }
        break;
    case Mode::Roman:
        // JIS X 0201 Roman differs from ASCII in two places only.
        if (b == 0x5C || b == 0x7E) {
            flush(out);
            out.append(QChar(b == 0x5C ? 0x00A5 : 0x203E));
            return;
        }
        break;
    case Mode::Ascii: break;
    }
    flush(out);
    out.append(QChar(b)); // ASCII, or a control character or the space in any mode
}

void Iso2022JpDecoder::interrupt(QString &out)
{
    flush(out);
    // holding() is checked before the state is cleared, so a pending escape or lead byte gives
    // exactly one U+FFFD.
    if (holding())
        out.append(QChar(kBad));
    m_escape = 0;
    m_lead = 0;
}

void Iso2022JpDecoder::finish(QString &out)
{
    // interrupt() keeps the shift state; reset() then returns to ASCII mode.
    interrupt(out);
    reset();
}
