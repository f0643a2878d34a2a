// CodePage: the platform's own converter for one of the Japanese code pages, on whole runs.
//
// Shift_JIS is Windows-31J (code page 932 with the NEC and IBM extensions, glibc's "CP932");
// EUC-JP is JIS X 0208 with JIS X 0201 katakana and JIS X 0212 (code page 20932, glibc's
// "EUC-JP"). The mapping is the platform's alone: glibc's iconv on Linux, MultiByteToWideChar and
// WideCharToMultiByte on Windows, each told to refuse rather than guess. Framing the stream (which
// bytes make one code, what is held between reads, what an error is) is the callers'.
//
// Both calls are all or nothing: on failure nothing is appended. Nothing here throws; a converter
// the platform cannot give converts nothing (every call fails).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>

class CodePage
{
public:
    enum class Id { ShiftJis, EucJp };

    explicit CodePage(Id id);
    ~CodePage();
    CodePage(const CodePage &) = delete;
    CodePage &operator=(const CodePage &) = delete;

    // Appends the text of `bytes`, a run of whole codes, to `out`; false when any of them has no
    // character in this code page.
    bool toUnicode(QByteArrayView bytes, QString &out);
    // Appends the bytes of `text` to `out`; false when any character has no code of its own here
    // (a "best fit" look-alike or a default character counts as none).
    bool fromUnicode(QStringView text, QByteArray &out);

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};
