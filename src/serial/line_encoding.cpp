/*
 * Maps names to LineEncoding through a fixed table of names and aliases, compared without regard
 * to case after trimming. nameOf() maps back to one canonical name per encoding, and names() lists
 * those canonical names.
 */
#include "serial/line_encoding.h"

#include <array>

namespace lineencoding {

namespace {

struct Name
{
    const char *name;
    LineEncoding encoding;
};

// Several aliases share one encoding, and fromName() returns the first row that matches. A name
// not in the table gives nothing.
constexpr std::array kNames{
    Name{"utf-8", LineEncoding::Utf8},
    Name{"utf8", LineEncoding::Utf8},
    Name{"shift_jis", LineEncoding::ShiftJis},
    Name{"sjis", LineEncoding::ShiftJis},
    Name{"cp932", LineEncoding::ShiftJis},
    Name{"windows-31j", LineEncoding::ShiftJis},
    Name{"euc-jp", LineEncoding::EucJp},
    Name{"eucjp", LineEncoding::EucJp},
    Name{"iso-2022-jp", LineEncoding::Iso2022Jp},
    Name{"jis", LineEncoding::Iso2022Jp},
};

} // namespace

std::optional<LineEncoding> fromName(QStringView name)
{
    const QStringView trimmed = name.trimmed();
    for (const Name &n : kNames) {
        if (trimmed.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return n.encoding;
    }
    return std::nullopt;
}

QString nameOf(LineEncoding encoding)
{
    switch (encoding) {
    case LineEncoding::Utf8: return QStringLiteral("utf-8");
    case LineEncoding::ShiftJis: return QStringLiteral("shift_jis");
    case LineEncoding::EucJp: return QStringLiteral("euc-jp");
    case LineEncoding::Iso2022Jp: return QStringLiteral("iso-2022-jp");
    }
    // This is reached only for a value outside the four enumerators, and it gives an empty name.
    return QString();
}

QStringList names()
{
    return {nameOf(LineEncoding::Utf8), nameOf(LineEncoding::ShiftJis), nameOf(LineEncoding::EucJp),
            nameOf(LineEncoding::Iso2022Jp)};
}

} // namespace lineencoding
