// MultibyteDecoder: the framing of Shift_JIS and EUC-JP over the platform's converter (CodePage).
//
// It finds where each code starts and ends by the encoding's byte ranges, copies ASCII itself,
// holds a code cut at the end of a read for the next, and applies the rule for bytes that make no
// character (text_decoder.h). What the converter answers for a code is kept, so each code is
// asked of it once in the decoder's life and a stream costs a look-up per character rather than a
// call of the converter per run (glibc's iconv alone costs more than all of UTF-8's decoding).
// EUC-JP's three-byte codes (8F, JIS X 0212) are not taken: Windows's EUC-JP (code page 20932)
// has none, and one name must give the same text everywhere; a whole one is one U+FFFD.
#pragma once

#include "serial/code_page.h"
#include "serial/text_decoder.h"

#include <array>
#include <memory>

class MultibyteDecoder final : public TextDecoder
{
public:
    explicit MultibyteDecoder(CodePage::Id id);

    void decode(QByteArrayView bytes, QString &out) override;
    void interrupt(QString &out) override;
    void finish(QString &out) override { interrupt(out); }
    bool holding() const override { return m_heldSize != 0; }
    void reset() override { m_heldSize = 0; }

    // What the bytes at the start of a stretch are.
    struct Shape
    {
        enum Kind { Ascii, Code, Bad, More } kind;
        int size; // Code: the code's bytes; Bad: the bytes one U+FFFD stands for
    };

private:
    Shape shape(const uchar *p, qsizetype n) const;
    // The character of the whole code of `size` bytes at p, as the converter answers it once:
    // kUndefined when it has none, kWide when it lies beyond the BMP (asked each time).
    char16_t lookUp(const uchar *p, int size);
    // Writes the character of the code at p to `to`; false when the converter has none.
    bool write(const uchar *p, int size, char16_t *&to);
    // Decodes what is held as far as it goes; at the end of the stream an unfinished code too.
    void drainHeld(QString &out);

    static constexpr char16_t kUnknown = 0; // not asked yet: no code of these is U+0000
    static constexpr char16_t kUndefined = 0xFFFF;
    static constexpr char16_t kWide = 0xFFFE;

    CodePage m_page;
    const bool m_shiftJis;
    std::array<char16_t, 256> m_single{}; // the converter's answers for one-byte codes
    std::unique_ptr<char16_t[]> m_double; // for two-byte codes, by their two bytes
    std::array<uchar, 4> m_held{};
    int m_heldSize = 0;
};
