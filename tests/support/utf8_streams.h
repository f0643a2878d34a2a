// Streams of received bytes for tests of the decoders: the UTF-8 rule written a second way, and
// random streams with random cuts into reads.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QRandomGenerator>
#include <QString>

// "C3 41|42" -> the reads {C3 41} and {42}.
QList<QByteArray> reads(const QString &hex);
// One character as UTF-16 (QString::fromUcs4 would drop a leading byte-order mark).
void appendCharacter(QString &out, char32_t c);
// The text of a whole stream by the decoding rule, each maximal subpart of an ill-formed sequence
// one U+FFFD, written independently of Utf8Decoder.
QString referenceDecode(QByteArrayView s);
// Cuts `stream` at random places (sometimes at every byte).
QList<QByteArray> randomCuts(const QByteArray &stream, QRandomGenerator &rng);
// Bytes a far end might send: characters of every length (a BOM among them), bytes that are
// never UTF-8, sequences cut short, and plain noise.
QByteArray randomStream(QRandomGenerator &rng);
// Raw bytes as the kernel hands them over with PARMRK: data (0xFF doubled), a byte received in
// error (FF 00 x), a break (FF 00 00).
QByteArray randomMarkedStream(QRandomGenerator &rng);
