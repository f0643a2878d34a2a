/*
 * Builds the CommErrors whose wording no platform decides. The constructor also builds what()
 * once, as "code: description" in a std::string member, so its pointer lives as long as the error.
 * For example, NoSuchPort gives "101: " followed by the text.
 */
#include "serial/comm_error.h"

CommError::CommError(Code code, QString description)
    : m_code(code),
      m_description(std::move(description)),
      m_what(QStringLiteral("%1: %2").arg(int(code)).arg(m_description).toStdString())
{
}

CommError CommError::noSuchPort(int port)
{
    // The one port number fills both placeholders of the message.
    return {
        NoSuchPort,
        QStringLiteral(
            "ポート %1 がありません: このコンピューターにはシリアル ポートが %1 個以上ありません")
            .arg(port)};
}

CommError CommError::unwritable(const QString &encoding, char32_t character, qsizetype position)
{
    // The field width is a minimum of four hex digits, uppercased afterwards: 0xE9 gives "U+00E9",
    // and 0x1F600 gives "U+1F600".
    const QString code
        = QStringLiteral("U+%1").arg(uint(character), 4, 16, QLatin1Char('0')).toUpper();
    // A lone surrogate has no form to show; every other character shows as itself.
    const QString form = QChar::isSurrogate(character)
        ? QString()
        : QStringLiteral("「%1」").arg(QString::fromUcs4(&character, 1));
    return {
        Unwritable,
        QStringLiteral("送信できません: 送信文字の %1 文字目の%2 (%3) は %4 では書けない文字です。"
                       "何も送信していません。")
            .arg(position)
            .arg(form, code, encoding)};
}

CommError CommError::settingsNotTaken(const QString &device, const QString &settings, int rateAsked,
                                      unsigned rateGot)
{
    // The rate message is chosen only when a positive rate was asked and the reported rate
    // differs. With rateGot 0 it leaves out the driver's value. Every other case, including
    // rateAsked 0, names the whole settings text instead.
    if (rateAsked > 0 && rateGot != unsigned(rateAsked)) {
        const QString got = rateGot
            ? QStringLiteral(" (ドライバーが返した値は %1 ボー)").arg(rateGot)
            : QString();
        return {
            SettingsNotTaken,
            QStringLiteral(
                "%1 はボーレート %2 に設定できません%3。ずれた速度では通信しないよう、"
                "ポートを開くのをやめました。このデバイスが対応するボーレートを指定してください。")
                .arg(device)
                .arg(rateAsked)
                .arg(got)};
    }
    return {SettingsNotTaken,
            QStringLiteral("%1 は通信設定 \"%2\" を受け付けませんでした").arg(device, settings)};
}
