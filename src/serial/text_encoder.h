// TextEncoder: text to the bytes of the line's encoding, for sending.
//
// encode() appends the bytes of `text` to `out`, or, when the encoding cannot write one of its
// characters, appends nothing and names the first such character and where it stands. A
// character counts as written only when its bytes decode back to that very character (by
// TextDecoder's framing over the same converter), so a look-alike, a "best fit" or a default
// character never goes out in its place. UTF-8 writes every character as QString::toUtf8() does.
// EUC-JP and ISO-2022-JP write no character of JIS X 0212 (see multibyte_decoder.h).
// ISO-2022-JP writes ASCII as it is, JIS X 0208 after ESC $ B, half-width katakana after
// ESC ( I, and ends every text in ASCII (ESC ( B), so a text ending in CR is back in ASCII
// before the CR. Nothing here throws.
#pragma once

#include "serial/code_page.h"
#include "serial/line_encoding.h"
#include "serial/text_decoder.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

class TextEncoder
{
public:
    // A character the encoding cannot write.
    struct Unwritable
    {
        qsizetype index = 0;    // its place in the text, in UTF-16 units from 0
        qsizetype position = 0; // its place counted in characters, from 1
        char32_t character = 0; // a lone surrogate is itself
    };

    explicit TextEncoder(LineEncoding encoding);
    ~TextEncoder();
    TextEncoder(TextEncoder &&) noexcept;
    TextEncoder &operator=(TextEncoder &&) noexcept;

    LineEncoding encoding() const { return m_encoding; }

    std::optional<Unwritable> encode(QStringView text, QByteArray &out);

private:
    // The bytes of one character (or a run) in the code page, checked by decoding them back.
    bool writeChecked(QStringView text, QByteArray &out);
    std::optional<Unwritable> encodeMultibyte(QStringView text, QByteArray &out);
    std::optional<Unwritable> encodeIso2022Jp(QStringView text, QByteArray &out);

    LineEncoding m_encoding;
    std::unique_ptr<CodePage> m_page;
    std::unique_ptr<TextDecoder> m_back; // decodes what was written, to check it
};
