// Iso2022JpDecoder: the framing of ISO-2022-JP, ours, over the platform's EUC-JP converter.
//
// The escapes ESC ( B (ASCII), ESC ( J (JIS X 0201 Roman), ESC ( I (JIS X 0201 katakana) and
// ESC $ @, ESC $ B (JIS X 0208) switch the shift state, which is carried across reads until
// reset(). A JIS X 0208 pair becomes its EUC-JP code (each byte with 80 added) and the katakana
// 21-5F become 8E A1-DF, for the converter (CodePage), which the other platforms share, so the
// framing is the same code everywhere. What makes no character follows text_decoder.h's rule.
#pragma once

#include "serial/code_page.h"
#include "serial/text_decoder.h"

#include <QByteArray>

class Iso2022JpDecoder final : public TextDecoder
{
public:
    Iso2022JpDecoder();

    void decode(QByteArrayView bytes, QString &out) override;
    void interrupt(QString &out) override;
    void finish(QString &out) override;
    bool holding() const override { return m_escape != 0 || m_lead != 0; }
    void reset() override;

private:
    enum class Mode { Ascii, Roman, Katakana, Jis0208 };

    // Takes one byte that is not part of an escape.
    void take(uchar b, QString &out);
    // Converts the codes gathered in m_euc.
    void flush(QString &out);

    CodePage m_page;
    Mode m_mode = Mode::Ascii;
    uchar m_escape = 0; // the escape so far: 0 none, 0x1B after ESC, '(' or '$' after ESC and it
    uchar m_lead = 0;   // the first byte of a JIS X 0208 pair, 0 for none
    QByteArray m_euc;   // EUC-JP codes gathered for one call of the converter
};
