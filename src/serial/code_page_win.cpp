#include "serial/code_page.h"

#include <windows.h>

struct CodePage::Handles
{
    UINT codePage = 0;
};

CodePage::CodePage(Id id) : m_handles(std::make_unique<Handles>())
{
    m_handles->codePage = id == Id::ShiftJis ? 932 : 20932;
}

CodePage::~CodePage() = default;

bool CodePage::toUnicode(QByteArrayView bytes, QString &out)
{
    if (bytes.isEmpty())
        return true;
    // Every code gives at most one UTF-16 unit per byte.
    const qsizetype start = out.size();
    out.resize(start + bytes.size());
    const int n = MultiByteToWideChar(
        m_handles->codePage, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()),
        reinterpret_cast<wchar_t *>(out.data() + start), int(bytes.size()));
    out.resize(start + qMax(n, 0));
    return n > 0;
}

bool CodePage::fromUnicode(QStringView text, QByteArray &out)
{
    if (text.isEmpty())
        return true;
    // At most three bytes (JIS X 0212 in EUC-JP) for each UTF-16 unit.
    const qsizetype start = out.size();
    out.resize(start + text.size() * 3);
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(
        m_handles->codePage, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t *>(text.utf16()),
        int(text.size()), out.data() + start, int(text.size() * 3), nullptr, &usedDefault);
    // Without a code of its own a character becomes the default character ("?"), which only
    // usedDefault tells apart from a real "?".
    const bool ok = n > 0 && !usedDefault;
    out.resize(ok ? start + n : start);
    return ok;
}
