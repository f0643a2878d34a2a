// MultibyteDecoder: the framing of Shift_JIS and EUC-JP over the platform's converter (CodePage).
//
// It finds where each code starts and ends by the encoding's byte ranges, copies ASCII itself,
// hands runs of whole codes to the converter in one call, holds a code cut at the end of a read
// for the next, and applies the rule for bytes that make no character (text_decoder.h).
#pragma once

#include "serial/code_page.h"
#include "serial/text_decoder.h"

#include <array>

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
    // Converts the whole codes in [p, end): appends their text; where the converter refuses a
    // code, stops and returns the refused code's start (its size in `size`), else end.
    const uchar *convertRun(const uchar *p, const uchar *end, QString &out, int &size);
    // Decodes what is held as far as it goes; at the end of the stream an unfinished code too.
    void drainHeld(QString &out);

    CodePage m_page;
    const bool m_shiftJis;
    std::array<uchar, 4> m_held{};
    int m_heldSize = 0;
};
