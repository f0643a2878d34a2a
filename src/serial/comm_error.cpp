#include "serial/comm_error.h"

CommError::CommError(Code code, QString description)
    : m_code(code), m_description(std::move(description)),
      m_what(QStringLiteral("%1: %2").arg(int(code)).arg(m_description).toStdString())
{
}

CommError CommError::noSuchPort(int port)
{
    return {NoSuchPort,
            QStringLiteral("ポート %1 がありません: このコンピューターにはシリアル ポートが %1 個以上ありません")
                .arg(port)};
}

CommError CommError::settingsNotTaken(const QString &device, const QString &settings, int rateAsked,
                                      unsigned rateGot)
{
    if (rateAsked > 0 && rateGot != unsigned(rateAsked)) {
        const QString got = rateGot ? QStringLiteral(" (ドライバーが返した値は %1 ボー)").arg(rateGot) : QString();
        return {SettingsNotTaken,
                QStringLiteral("%1 はボーレート %2 に設定できません%3。ずれた速度では通信しないよう、"
                               "ポートを開くのをやめました。このデバイスが対応するボーレートを指定してください。")
                    .arg(device)
                    .arg(rateAsked)
                    .arg(got)};
    }
    return {SettingsNotTaken, QStringLiteral("%1 は通信設定 \"%2\" を受け付けませんでした").arg(device, settings)};
}
