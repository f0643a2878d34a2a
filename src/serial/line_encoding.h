// LineEncoding: which character encoding the line speaks, and its names.
//
// Four encodings: UTF-8 (the default), Shift_JIS (Windows-31J: code page 932 with the NEC and
// IBM extensions), EUC-JP and ISO-2022-JP. fromName() takes a name or an alias in any case
// ("utf-8", "utf8"; "shift_jis", "sjis", "cp932", "windows-31j"; "euc-jp", "eucjp";
// "iso-2022-jp", "jis"), surrounding spaces allowed, and gives nothing for any other name. Nothing
// here fails or throws.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

enum class LineEncoding { Utf8, ShiftJis, EucJp, Iso2022Jp };

namespace lineencoding {

std::optional<LineEncoding> fromName(QStringView name);
// The encoding's own name: "utf-8", "shift_jis", "euc-jp" or "iso-2022-jp".
QString nameOf(LineEncoding encoding);
// The four names, the default first.
QStringList names();

} // namespace lineencoding
