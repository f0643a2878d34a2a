/*
 * Turns text into bytes for sending and names the first character that cannot be written. UTF-8
 * goes straight through toUtf8(). Shift_JIS and EUC-JP go through a CodePage, and each result is
 * decoded back with a matching TextDecoder and compared with the text. ISO-2022-JP converts each
 * non-ASCII character through the EUC-JP page and clears the high bits after the escape for its
 * set. Bytes are collected aside and appended only when the whole text can be written.
 */
#include "serial/text_encoder.h"

#include "serial/text_decoder.h"

namespace {

// The character at `i` and how many UTF-16 units it takes.
char32_t characterAt(QStringView text, qsizetype i, qsizetype &units)
{
    const QChar c = text[i];
    // A high surrogate not followed by a low one is taken alone, as one unit, and
    // firstUnwritable() then refuses it.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    units = 1;
    return c.unicode();
}

// The first character of `text` that `fits` refuses, or nothing.
template<typename Fits>
std::optional<TextEncoder::Unwritable> firstUnwritable(QStringView text, Fits fits)
{
    // Position counts characters from 1: in "a", an emoji and "b", the "b" has index 3 and
    // position 3.
    qsizetype position = 1;
    for (qsizetype i = 0; i < text.size(); ++position) {
        qsizetype units = 1;
        const char32_t c = characterAt(text, i, units);
        // A lone surrogate is refused before `fits` is asked about it.
        if (QChar::isSurrogate(c) || !fits(text.sliced(i, units)))
            return TextEncoder::Unwritable{i, position, c};
        i += units;
    }
    return std::nullopt;
}

CodePage::Id pageOf(LineEncoding encoding)
{
    return encoding == LineEncoding::ShiftJis ? CodePage::Id::ShiftJis : CodePage::Id::EucJp;
}

} // namespace

TextEncoder::TextEncoder(LineEncoding encoding) : m_encoding(encoding)
{
    if (encoding != LineEncoding::Utf8) {
        m_page = std::make_unique<CodePage>(pageOf(encoding));
        // The checking decoder works over the same page as the converter; ISO-2022-JP gets the
        // EUC-JP page, because pageOf() gives it for anything but Shift_JIS, and UTF-8 gets
        // neither.
        m_back = makeTextDecoder(pageOf(encoding) == CodePage::Id::ShiftJis ? LineEncoding::ShiftJis
                                                                            : LineEncoding::EucJp);
    }
}

TextEncoder::~TextEncoder() = default;
TextEncoder::TextEncoder(TextEncoder &&) noexcept = default;
TextEncoder &TextEncoder::operator=(TextEncoder &&) noexcept = default;

std::optional<TextEncoder::Unwritable> TextEncoder::encode(QStringView text, QByteArray &out)
{
    switch (m_encoding) {
    case LineEncoding::Utf8: out += text.toUtf8(); return std::nullopt;
    case LineEncoding::ShiftJis:
    case LineEncoding::EucJp: return encodeMultibyte(text, out);
    case LineEncoding::Iso2022Jp: return encodeIso2022Jp(text, out);
    }
    return std::nullopt;
}

bool TextEncoder::writeChecked(QStringView text, QByteArray &out)
{
    QByteArray bytes;
    if (!m_page->fromUnicode(text, bytes))
        return false;
    QString decoded;
    // Reset so that no state from an earlier check carries over; finish() turns a cut-short code
    // into U+FFFD, which then fails the comparison.
    m_back->reset();
    m_back->decode(bytes, decoded);
    m_back->finish(decoded);
    if (decoded != text)
        return false;
    out += bytes;
    return true;
}

std::optional<TextEncoder::Unwritable> TextEncoder::encodeMultibyte(QStringView text,
                                                                    QByteArray &out)
{
    bool hasSurrogate = false;
    for (const QChar c : text)
        hasSurrogate = hasSurrogate || c.isSurrogate();
    // The whole text is first tried in one call; only when that fails, or a surrogate is present,
    // is each character tried alone to find the first one refused, with its bytes thrown away in
    // scratch.
    if (!hasSurrogate && writeChecked(text, out))
        return std::nullopt;
    QByteArray scratch;
    return firstUnwritable(text, [&](QStringView c) { return writeChecked(c, scratch); });
}

std::optional<TextEncoder::Unwritable> TextEncoder::encodeIso2022Jp(QStringView text,
                                                                    QByteArray &out)
{
    enum class Mode { Ascii, Katakana, Jis0208 };
    QByteArray bytes;
    Mode mode = Mode::Ascii;
    const auto switchTo = [&](Mode next) {
        if (mode == next)
            return;
        bytes += next == Mode::Ascii ? "\x1b(B" : next == Mode::Katakana ? "\x1b(I" : "\x1b$B";
        mode = next;
    };
    // Each character by itself; runs of them would save converter calls, but a text to send is short.
    const auto write = [&](QStringView c) {
        // ASCII is written as itself, without asking the converter.
        if (c.size() == 1 && c[0].unicode() < 0x80) {
            switchTo(Mode::Ascii);
            bytes += char(c[0].unicode());
            return true;
        }
        QByteArray euc;
        if (c[0].isSurrogate() || !writeChecked(c, euc))
            return false;
        const auto b = [&](int i) { return uchar(euc[i]); };
        // An EUC-JP pair led by 8E is half-width katakana: 8E B1 goes out as 31 after ESC ( I.
        if (euc.size() == 2 && b(0) == 0x8E) {
            switchTo(Mode::Katakana);
            bytes += char(b(1) & 0x7F);
            return true;
        }
        // Two bytes from A1 up are JIS X 0208: B0 A1 goes out as 30 21 after ESC $ B.
        if (euc.size() == 2 && b(0) >= 0xA1 && b(1) >= 0xA1) {
            switchTo(Mode::Jis0208);
            bytes += char(b(0) & 0x7F);
            bytes += char(b(1) & 0x7F);
            return true;
        }
        return false; // JIS X 0212 has no place in ISO-2022-JP
    };
    if (const std::optional<Unwritable> bad = firstUnwritable(text, write))
        return bad;
    // Each text ends in ASCII, and mode is local to this call, so the next text starts in ASCII as
    // well.
    switchTo(Mode::Ascii);
    out += bytes;
    return std::nullopt;
}
