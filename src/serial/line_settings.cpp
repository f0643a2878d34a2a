/*
 * Turns the "baud,parity,data,stop" text into a LineSettings and back, and works out the line time
 * of one character and of a run of bytes. parse() checks the fields in order and throws through
 * refuse() at the first bad one, so any LineSettings it returns has passed every range check.
 */
#include "serial/line_settings.h"

#include "serial/comm_error.h"

#include <QStringList>

#include <optional>

namespace {

// A number field: plain decimal digits, no sign, no leading zero, at most nine digits (so it
// fits an int), spaces around it allowed. Anything else is nothing.
std::optional<int> number(QStringView field)
{
    field = field.trimmed();
    // Trimming first lets " 8 " through. A lone "0" passes here because it is one character, and
    // each caller's range check then refuses it.
    if (field.isEmpty() || field.size() > 9 || (field.size() > 1 && field.front() == u'0'))
        return std::nullopt;
    int value = 0;
    for (const QChar c : field) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

[[noreturn]] void refuse(const QString &text, const QString &why)
{
    throw CommError(CommError::InvalidSettings,
                    QStringLiteral("通信設定 \"%1\" は使えません: %2").arg(text, why));
}

} // namespace

LineSettings LineSettings::parse(const QString &text)
{
    // Every comma splits, so "9600,n,8,1," makes five fields and an empty text makes one; both are
    // refused.
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() != 4)
        refuse(text,
               QStringLiteral(
                   "\"ボーレート,パリティ,データ ビット,ストップ ビット\" の形で指定してください"));

    LineSettings s;
    const std::optional<int> baud = number(fields[0]);
    if (!baud || *baud < 1 || *baud > MaxBaud)
        refuse(text, QStringLiteral("ボーレートは 1 から %1 までの整数です").arg(MaxBaud));
    s.baud = *baud;

    // The field is trimmed and lowered first, so " E " reads as Even.
    const QString parity = fields[1].trimmed().toLower();
    if (parity == QLatin1String("n"))
        s.parity = Parity::None;
    else if (parity == QLatin1String("e"))
        s.parity = Parity::Even;
    else if (parity == QLatin1String("o"))
        s.parity = Parity::Odd;
    else if (parity == QLatin1String("m"))
        s.parity = Parity::Mark;
    else if (parity == QLatin1String("s"))
        s.parity = Parity::Space;
    else
        refuse(text, QStringLiteral("パリティは n, e, o, m, s のいずれかです"));

    const std::optional<int> dataBits = number(fields[2]);
    if (!dataBits || *dataBits < 5 || *dataBits > 8)
        refuse(text, QStringLiteral("データ ビットは 5 から 8 です"));
    s.dataBits = *dataBits;

    const std::optional<int> stopBits = number(fields[3]);
    if (!stopBits || (*stopBits != 1 && *stopBits != 2))
        refuse(text, QStringLiteral("ストップ ビットは 1 か 2 です"));
    s.stopBits = *stopBits;
    return s;
}

QString LineSettings::toString() const
{
    // Indexed by the enum's value, so the letters must follow the order None, Even, Odd, Mark,
    // Space.
    static constexpr char kLetters[] = {'n', 'e', 'o', 'm', 's'};
    return QStringLiteral("%1,%2,%3,%4")
        .arg(baud)
        .arg(QLatin1Char(kLetters[int(parity)]))
        .arg(dataBits)
        .arg(stopBits);
}

int LineSettings::bitsPerCharacter() const
{
    // For 9600,e,7,2 this is 1 + 7 + 1 + 2 = 11 bits.
    return 1 + dataBits + (parity == Parity::None ? 0 : 1) + stopBits;
}

std::chrono::microseconds LineSettings::transmitTime(qint64 bytes) const
{
    // Multiplies before dividing, then truncates: 10 bytes at 9600,n,8,1 give 10 × 10 × 1,000,000
    // / 9600 = 10416 µs.
    return std::chrono::microseconds(bytes * bitsPerCharacter() * 1'000'000 / baud);
}
