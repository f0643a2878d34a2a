#include "serial/line_settings.h"

#include "serial/comm_error.h"

#include <QStringList>

#include <array>
#include <optional>
#include <utility>

namespace {

#ifdef _WIN32
// The same standard rates as on Linux; the driver says, when the DCB is read back, which it takes.
using speed_t = int;
constexpr speed_t B0 = 0;
#define B(rate) rate
constexpr std::array<std::pair<int, speed_t>, 30> kSpeeds{{
    {50, B(50)},           {75, B(75)},           {110, B(110)},         {134, B(134)},
    {150, B(150)},         {200, B(200)},         {300, B(300)},         {600, B(600)},
    {1200, B(1200)},       {1800, B(1800)},       {2400, B(2400)},       {4800, B(4800)},
    {9600, B(9600)},       {19200, B(19200)},     {38400, B(38400)},     {57600, B(57600)},
    {115200, B(115200)},   {230400, B(230400)},   {460800, B(460800)},   {500000, B(500000)},
    {576000, B(576000)},   {921600, B(921600)},   {1000000, B(1000000)}, {1152000, B(1152000)},
    {1500000, B(1500000)}, {2000000, B(2000000)}, {2500000, B(2500000)}, {3000000, B(3000000)},
    {3500000, B(3500000)}, {4000000, B(4000000)},
}};
#undef B
#else
constexpr std::array<std::pair<int, speed_t>, 30> kSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};
#endif

speed_t speedFor(int baud)
{
    for (const auto &[rate, code] : kSpeeds) {
        if (rate == baud)
            return code;
    }
    return B0;
}

// A number field: plain decimal digits, no sign, no leading zero, at most nine digits (so it
// fits an int), spaces around it allowed. Anything else is nothing.
std::optional<int> number(QStringView field)
{
    field = field.trimmed();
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

#ifndef _WIN32
constexpr tcflag_t kCharacterFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}
#endif

} // namespace

LineSettings LineSettings::parse(const QString &text)
{
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() != 4)
        refuse(text, QStringLiteral("\"ボーレート,パリティ,データ ビット,ストップ ビット\" の形で指定してください"));

    LineSettings s;
    const std::optional<int> baud = number(fields[0]);
    if (!baud || speedFor(*baud) == B0)
        refuse(text, QStringLiteral("ボーレート %1 には対応していません").arg(fields[0].trimmed()));
    s.baud = *baud;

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
    static constexpr char kLetters[] = {'n', 'e', 'o', 'm', 's'};
    return QStringLiteral("%1,%2,%3,%4")
        .arg(baud)
        .arg(QLatin1Char(kLetters[int(parity)]))
        .arg(dataBits)
        .arg(stopBits);
}

int LineSettings::bitsPerCharacter() const
{
    return 1 + dataBits + (parity == Parity::None ? 0 : 1) + stopBits;
}

std::chrono::microseconds LineSettings::transmitTime(qint64 bytes) const
{
    return std::chrono::microseconds(bytes * bitsPerCharacter() * 1'000'000 / baud);
}

#ifndef _WIN32
void LineSettings::applyTo(termios &t) const
{
    t.c_cflag &= ~kCharacterFlags;
    t.c_cflag |= sizeFlag(dataBits);
    switch (parity) {
    case Parity::None: break;
    case Parity::Even: t.c_cflag |= PARENB; break;
    case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::Mark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
    }
    if (stopBits == 2)
        t.c_cflag |= CSTOPB;
    cfsetispeed(&t, speedFor(baud));
    cfsetospeed(&t, speedFor(baud));
}

bool LineSettings::takenBy(const termios &t) const
{
    termios wanted = t;
    applyTo(wanted);
    return (t.c_cflag & kCharacterFlags) == (wanted.c_cflag & kCharacterFlags)
        && cfgetispeed(&t) == cfgetispeed(&wanted) && cfgetospeed(&t) == cfgetospeed(&wanted);
}
#endif
