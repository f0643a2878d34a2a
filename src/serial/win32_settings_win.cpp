/*
 * Maps LineSettings onto a DCB and checks the result. applyTo() writes the line fields and the
 * fixed control flags into a DCB the caller has already filled; open() starts from the port's
 * saved one. takenBy() compares a DCB read back from the driver with the same parity and stop-bit
 * mappings, so the two functions cannot disagree about the encoding.
 */
#include "serial/win32_settings.h"

namespace win32 {

namespace {

BYTE parityOf(LineSettings::Parity parity)
{
    switch (parity) {
    case LineSettings::Parity::None: return NOPARITY;
    case LineSettings::Parity::Even: return EVENPARITY;
    case LineSettings::Parity::Odd: return ODDPARITY;
    case LineSettings::Parity::Mark: return MARKPARITY;
    case LineSettings::Parity::Space: return SPACEPARITY;
    }
    // Reached only for a value outside the enum, which falls back to no parity.
    return NOPARITY;
}

BYTE stopBitsOf(int stopBits)
{
    // Any value other than 2 maps to one stop bit.
    return stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
}

} // namespace

void applyTo(const LineSettings &settings, DCB &dcb, char errorChar)
{
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = DWORD(settings.baud);
    dcb.ByteSize = BYTE(settings.dataBits);
    dcb.Parity = parityOf(settings.parity);
    dcb.StopBits = stopBitsOf(settings.stopBits);
    // Parity checking and error-character replacement are on only when the line carries parity; a
    // byte received with a parity error then arrives as errorChar, which Win32Device passes as
    // '?'.
    const bool parity = settings.parity != LineSettings::Parity::None;
    dcb.fBinary = TRUE;
    dcb.fParity = parity;
    dcb.fErrorChar = parity;
    dcb.ErrorChar = errorChar;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
}

bool takenBy(const LineSettings &settings, const DCB &dcb)
{
    // Only the line fields and the flow-control flags are compared; fBinary, fParity, fErrorChar,
    // fDsrSensitivity and fTXContinueOnXoff are not checked. RTS and DTR need only avoid the
    // handshake and toggle modes.
    return dcb.BaudRate == DWORD(settings.baud) && dcb.ByteSize == settings.dataBits
        && dcb.Parity == parityOf(settings.parity) && dcb.StopBits == stopBitsOf(settings.stopBits)
        && !dcb.fOutxCtsFlow && !dcb.fOutxDsrFlow && !dcb.fOutX && !dcb.fInX && !dcb.fNull
        && dcb.fRtsControl != RTS_CONTROL_HANDSHAKE && dcb.fRtsControl != RTS_CONTROL_TOGGLE
        && dcb.fDtrControl != DTR_CONTROL_HANDSHAKE && !dcb.fAbortOnError;
}

} // namespace win32
