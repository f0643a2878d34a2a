/*
 * Picks the decoder for a line encoding: Shift_JIS and EUC-JP go to MultibyteDecoder over their
 * code page, ISO-2022-JP to its own decoder, and UTF-8 to a thin adapter over Utf8Decoder.
 */
#include "serial/text_decoder.h"

#include "serial/iso2022jp_decoder.h"
#include "serial/multibyte_decoder.h"
#include "serial/utf8_decoder.h"

namespace {

class Utf8TextDecoder final : public TextDecoder
{
public:
    void decode(QByteArrayView bytes, QString &out) override { m_utf8.decode(bytes, out); }
    // UTF-8 has no shift state, so losing a byte ends a held sequence just as the stream's end
    // does.
    void interrupt(QString &out) override { m_utf8.finish(out); }
    void finish(QString &out) override { m_utf8.finish(out); }
    bool holding() const override { return m_utf8.holding(); }
    void reset() override { m_utf8.reset(); }

private:
    Utf8Decoder m_utf8;
};

} // namespace

std::unique_ptr<TextDecoder> makeTextDecoder(LineEncoding encoding)
{
    switch (encoding) {
    case LineEncoding::ShiftJis: return std::make_unique<MultibyteDecoder>(CodePage::Id::ShiftJis);
    case LineEncoding::EucJp: return std::make_unique<MultibyteDecoder>(CodePage::Id::EucJp);
    case LineEncoding::Iso2022Jp: return std::make_unique<Iso2022JpDecoder>();
    case LineEncoding::Utf8: break;
    }
    // Any value outside the cases above also gets the UTF-8 decoder.
    return std::make_unique<Utf8TextDecoder>();
}
