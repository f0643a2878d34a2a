#include "serial/code_page.h"

#include <QtEndian>

#include <cerrno>
#include <iconv.h>

namespace {

const char *iconvName(CodePage::Id id)
{
    return id == CodePage::Id::ShiftJis ? "CP932" : "EUC-JP";
}

constexpr const char *kUtf16
    = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

// Runs `cd` over all of `in` into `to` (room enough); false on any error. The converter's shift
// state is reset afterwards, so a failed call leaves nothing behind.
bool convertAll(iconv_t cd, const char *in, size_t inLeft, char *to, size_t &outLeft)
{
    if (cd == kNone)
        return false;
    char *inPtr = const_cast<char *>(in);
    const size_t r = iconv(cd, &inPtr, &inLeft, &to, &outLeft);
    const bool ok = r != size_t(-1) && inLeft == 0
        && iconv(cd, nullptr, nullptr, &to, &outLeft) != size_t(-1);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A count above zero means irreversible conversions: a substitute, not the character.
    return ok && r == 0;
}

} // namespace

struct CodePage::Handles
{
    iconv_t decode = kNone;
    iconv_t encode = kNone;
};

CodePage::CodePage(Id id) : m_handles(std::make_unique<Handles>())
{
    m_handles->decode = iconv_open(kUtf16, iconvName(id));
    m_handles->encode = iconv_open(iconvName(id), kUtf16);
}

CodePage::~CodePage()
{
    if (m_handles->decode != kNone)
        iconv_close(m_handles->decode);
    if (m_handles->encode != kNone)
        iconv_close(m_handles->encode);
}

bool CodePage::toUnicode(QByteArrayView bytes, QString &out)
{
    // Every code gives at most one UTF-16 unit per byte.
    const qsizetype start = out.size();
    out.resize(start + bytes.size());
    size_t outLeft = size_t(bytes.size()) * 2;
    const bool ok = convertAll(m_handles->decode, bytes.data(), size_t(bytes.size()),
                               reinterpret_cast<char *>(out.data() + start), outLeft);
    out.resize(ok ? start + bytes.size() - qsizetype(outLeft / 2) : start);
    return ok;
}

bool CodePage::fromUnicode(QStringView text, QByteArray &out)
{
    // At most three bytes (JIS X 0212 in EUC-JP) for each UTF-16 unit.
    const qsizetype start = out.size();
    out.resize(start + text.size() * 3);
    size_t outLeft = size_t(text.size()) * 3;
    const bool ok = convertAll(m_handles->encode, reinterpret_cast<const char *>(text.utf16()),
                               size_t(text.size()) * 2, out.data() + start, outLeft);
    out.resize(ok ? out.size() - qsizetype(outLeft) : start);
    return ok;
}
