// TextDecoder: received bytes to text in the line's encoding, one read at a time, whatever the
// reads' boundaries.
//
// decode() appends the characters of `bytes` to `out`; between calls the decoder holds only an
// unfinished code and, for ISO-2022-JP, the shift state, so the text of a stream never depends on
// how it was cut into reads. Bytes that make no character show as U+FFFD, one per maximal
// ill-formed subpart, and a byte that ends such a subpart is read afresh, so nothing is dropped
// and no good character is swallowed:
// - UTF-8: Unicode's substitution of maximal subparts (utf8_decoder.h).
// - Shift_JIS, EUC-JP: a subpart is the longest run that starts a code by the encoding's byte
//   ranges and is cut short by a byte outside them (that byte is read afresh); a whole code the
//   platform's converter does not define is one U+FFFD for all but its last byte, which is read
//   afresh; but a whole EUC-JP code of JIS X 0212 (8F and two bytes), which this program does
//   not take, is one U+FFFD. A byte that starts no code (Shift_JIS 80, A0, FD-FF; EUC-JP 80-8D,
//   90-A0, FF) is one U+FFFD.
// - ISO-2022-JP: an escape other than ESC ( B, ESC ( J, ESC ( I, ESC $ @ and ESC $ B is one
//   U+FFFD for as much of it as starts one of those, the byte that does not fit read afresh; in
//   JIS X 0208 a pair the converter does not define is one U+FFFD, a first byte followed by
//   anything but a second is one U+FFFD and that byte is read afresh; a byte above 7F, and in
//   JIS X 0201 katakana a byte above 5F, is one U+FFFD. Control characters and the space are
//   themselves in every mode.
// interrupt() says a byte of the stream was lost here (received in error): an unfinished code
// ends as one U+FFFD, the shift state stays. finish() ends the stream the same way and starts
// afresh; reset() starts afresh, dropping what is held (ISO-2022-JP back in ASCII). Nothing here
// fails or throws.
#pragma once

#include "serial/line_encoding.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

class TextDecoder
{
public:
    virtual ~TextDecoder() = default;

    virtual void decode(QByteArrayView bytes, QString &out) = 0;
    virtual void interrupt(QString &out) = 0;
    virtual void finish(QString &out) = 0;
    // An unfinished code is held.
    virtual bool holding() const = 0;
    virtual void reset() = 0;
};

std::unique_ptr<TextDecoder> makeTextDecoder(LineEncoding encoding);
