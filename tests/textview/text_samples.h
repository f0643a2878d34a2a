// Text for the tests of the store and its rows: UTF-8 samples of characters of 1 to 4 bytes, and
// edits applied alike to a TextStore and to a plain QByteArray, the reference. Nothing here fails;
// an edit's positions are moved onto character boundaries first.
#pragma once

#include "textview/text_store.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

struct Edit
{
    enum Kind { Append, Insert, Remove } kind;
    qint64 at = 0; // Remove: from
    qint64 to = 0; // Remove only
    QByteArray bytes;
};

// Some UTF-8 text of `size` bytes (characters of 1 to 4 bytes, spaces and line breaks), so that
// chunk edges fall inside characters.
inline QByteArray sample(qint64 size, quint32 seed, int lineEvery = 50)
{
    QRandomGenerator random(seed);
    QString text;
    static const QString pieces[]
        = {QStringLiteral("a"),    QStringLiteral("word "),           QStringLiteral("é"),
           QStringLiteral("受信"), QString::fromUtf16(u"\U0001F600"), QStringLiteral("\t")};
    QByteArray out;
    while (out.size() < size) {
        const quint32 r = random.bounded(100);
        if (lineEvery > 0 && r < quint32(100 / lineEvery))
            out += '\n';
        else
            out += pieces[r % 6].toUtf8();
    }
    return out;
}

// The first position at or after pos that is not inside a character.
inline qint64 onBoundary(const QByteArray &text, qint64 pos)
{
    while (pos > 0 && pos < text.size() && (uchar(text[pos]) & 0xC0) == 0x80)
        ++pos;
    return pos;
}

inline void apply(TextStore &store, QByteArray &reference, Edit e)
{
    e.at = onBoundary(reference, e.at);
    e.to = onBoundary(reference, e.to);
    switch (e.kind) {
    case Edit::Append:
        store.append(e.bytes);
        reference.append(e.bytes);
        break;
    case Edit::Insert:
        store.insert(e.at, e.bytes);
        reference.insert(e.at, e.bytes);
        break;
    case Edit::Remove:
        store.remove({e.at, e.to});
        reference.remove(e.at, e.to - e.at);
        break;
    }
}
