// CommError on Windows: GetLastError() codes as CommErrors, with Windows's own reasons and
// remedies (another program holds the port; no such port; Device Manager).
#include "serial/comm_error.h"

#include <windows.h>

namespace {

// The system's own text of `err`, in the user's language, without its line break.
QString systemText(int err)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer in
    // buffer, which must be freed with LocalFree. That is why the address of the pointer is
    // passed, cast as the output buffer.
    wchar_t *buffer = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(err), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    // n is zero when the system has no text for err; trimmed drops the line break the text ends
    // with.
    QString text = n ? QString::fromWCharArray(buffer, int(n)).trimmed() : QString();
    if (buffer)
        ::LocalFree(buffer);
    const QString code = QStringLiteral("エラー %1").arg(err);
    // The number is always shown: a known code gives its text followed by the number, and an
    // unknown code gives the number alone.
    return text.isEmpty() ? code : text + QStringLiteral("、") + code;
}

const QString &deviceManagerRemedy()
{
    // Built once, on first use, and shared by every refusal that gives this remedy.
    static const QString text = QStringLiteral(
        "デバイス マネージャーの「ポート (COM と LPT)」で、ポートの名前 (COM3 など) を確かめてください。"
        "USB アダプターなら、つながっているか確かめてください。");
    return text;
}

} // namespace

bool CommError::meansHangUp(int err)
{
    // During transfer each of these codes counts as the line gone; any other code gives IoFailure.
    switch (err) {
    case ERROR_ACCESS_DENIED: // a USB adapter pulled out while open
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_OPERATION_ABORTED: return true;
    default: return false;
    }
}

CommError CommError::fromSystemError(int err, Step step, const QString &device)
{
    // Same wording and codes as the Linux lineLost, with meansHangUp deciding between HungUp and
    // IoFailure.
    if (step == Step::Transfer) {
        const bool hungUp = meansHangUp(err);
        const QString reason = hungUp
            ? QStringLiteral("回線が切断されました (アダプターが外された可能性があります)")
            : QStringLiteral("入出力エラー: %1").arg(systemText(err));
        return {hungUp ? HungUp : IoFailure,
                QStringLiteral("%1 との通信が途絶えたため、ポートを閉じました。%2")
                    .arg(device, reason)};
    }
    // Only ApplySettings is worded as setting up; every other step reads as opening.
    const QString verb
        = step == Step::ApplySettings ? QStringLiteral("設定する") : QStringLiteral("開く");
    const auto describe = [&](const QString &reason, const QString &remedy = {}) {
        QString text = QStringLiteral("%1 を%2ことができません: %3 (%4)")
                           .arg(device, verb, reason, systemText(err));
        return remedy.isEmpty() ? text : text + QStringLiteral("\n\n") + remedy;
    };
    switch (err) {
    // Codes for a name that leads nowhere become DeviceMissing, with the Device Manager advice.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return {DeviceMissing,
                describe(QStringLiteral("そのポートはありません"), deviceManagerRemedy())};
    // Codes for a device that is named but does not answer are also DeviceMissing, with the same
    // advice.
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
        return {DeviceMissing,
                describe(QStringLiteral("デバイスが応答しません"), deviceManagerRemedy())};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        // Windows gives a serial port to one program at a time and says "access denied" to the next.
        return {
            PortBusy,
            describe(QStringLiteral("他のプログラムが使用中です"),
                     QStringLiteral(
                         "このポートを使っているプログラム (ターミナル ソフトなど) を終了してから、"
                         "もう一度試してください。"))};
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
        // The same codes mean different things by step. During ApplySettings the driver refused
        // the settings (SettingsNotTaken); at any other step the handle is no serial port
        // (NotSerialDevice).
        return {step == Step::ApplySettings ? SettingsNotTaken : NotSerialDevice,
                describe(step == Step::ApplySettings
                             ? QStringLiteral("ドライバーがこの設定を受け付けません")
                             : QStringLiteral("シリアル ポートではありません"))};
    // Any other code becomes IoFailure; describe still adds the system's own text and number.
    default: return {IoFailure, describe(QStringLiteral("システム エラー"))};
    }
}

// The mode goes unused here; the message names the device and asks for a port name instead.
CommError CommError::notTerminal(const QString &device, unsigned)
{
    return {
        NotSerialDevice,
        QStringLiteral(
            "%1 を開くことができません: シリアル ポートではありません。何も書き込んでいません。\n\n"
            "シリアル ポートの名前 (COM3 など) を指定してください。")
            .arg(device)};
}
