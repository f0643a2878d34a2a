// The receive box's store and rows against plain references: the same edits applied to a
// QByteArray, and rows found afresh from the start of the text.
#include "textview/text_rows.h"
#include "textview/text_store.h"

#include <QApplication>
#include <QFontDatabase>
#include <QRandomGenerator>
#include <QTest>

namespace {

constexpr qint64 kChunk = TextStore::ChunkSize;

struct Edit
{
    enum Kind { Append, Insert, Remove } kind;
    qint64 at = 0; // Remove: from
    qint64 to = 0; // Remove only
    QByteArray bytes;
};

// Some UTF-8 text of `size` bytes (characters of 1 to 4 bytes, spaces and line breaks), so that
// chunk edges fall inside characters.
QByteArray sample(qint64 size, quint32 seed, int lineEvery = 50)
{
    QRandomGenerator random(seed);
    QString text;
    static const QString pieces[] = {QStringLiteral("a"), QStringLiteral("word "), QStringLiteral("é"),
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

// What the store holds beyond its text is bounded: at most IdleRoom unused in each chunk but the
// last, at most a chunk's worth in the last; and the chunks are few for the size.
void checkBounds(const TextStore &store, const char *step)
{
    const qint64 chunks = store.chunkCount();
    const qint64 room = store.capacity() - store.size();
    QVERIFY2(room <= chunks * TextStore::IdleRoom + kChunk,
             qPrintable(QStringLiteral("%1: %2 bytes unused in %3 chunks").arg(QLatin1String(step)).arg(room).arg(chunks)));
    QVERIFY2(chunks <= 4 * store.size() / kChunk + 2,
             qPrintable(QStringLiteral("%1: %2 chunks for %3 bytes").arg(QLatin1String(step)).arg(chunks).arg(store.size())));
}

// The first position at or after pos that is not inside a character.
qint64 onBoundary(const QByteArray &text, qint64 pos)
{
    while (pos > 0 && pos < text.size() && (uchar(text[pos]) & 0xC0) == 0x80)
        ++pos;
    return pos;
}

void apply(TextStore &store, QByteArray &reference, Edit e)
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

} // namespace

class TestTextStore : public QObject
{
    Q_OBJECT
private slots:
    void edits_data();
    void edits();
    void wraps_data();
    void wraps();
    void rowsMatchAFreshWalk_data();
    void rowsMatchAFreshWalk();
    void longLineKeepsFewCheckpoints();
    void editsCostWhatTheyAdd_data();
    void editsCostWhatTheyAdd();
};

void TestTextStore::edits_data()
{
    QTest::addColumn<QList<Edit>>("edits");
    const QByteArray big = sample(2 * kChunk + 12345, 1);
    QTest::newRow("appends across chunk edges")
        << QList<Edit>{{Edit::Append, 0, 0, big.left(kChunk - 1)}, {Edit::Append, 0, 0, big.mid(kChunk - 1, 5)},
                       {Edit::Append, 0, 0, big.mid(kChunk + 4)}};
    QTest::newRow("insert into a full chunk splits it")
        << QList<Edit>{{Edit::Append, 0, 0, big}, {Edit::Insert, 100, 0, "inserted\n"},
                       {Edit::Insert, kChunk, 0, sample(3000, 2)}, {Edit::Insert, 0, 0, "x"}};
    QTest::newRow("remove within a chunk, across chunks, everything")
        << QList<Edit>{{Edit::Append, 0, 0, big}, {Edit::Remove, 10, 20, {}},
                       {Edit::Remove, kChunk - 100, kChunk + 100, {}}, {Edit::Remove, 0, 2 * kChunk, {}},
                       {Edit::Append, 0, 0, "after\n"}};
    QTest::newRow("remove all, then append")
        << QList<Edit>{{Edit::Append, 0, 0, big.left(5000)}, {Edit::Remove, 0, 5000, {}},
                       {Edit::Append, 0, 0, "again"}};
    QTest::newRow("insert at the end is an append")
        << QList<Edit>{{Edit::Append, 0, 0, "ab"}, {Edit::Insert, 2, 0, "c\nd"}};
}

void TestTextStore::edits()
{
    QFETCH(QList<Edit>, edits);
    TextStore store;
    QByteArray reference;
    for (const Edit &e : edits) {
        apply(store, reference, e);
        QCOMPARE(store.size(), reference.size());
        QCOMPARE(store.lineBreaks(), reference.count('\n'));
        checkBounds(store, "after an edit");
    }
    QCOMPARE(store.bytes({0, store.size()}), reference);
    const QString text = QString::fromUtf8(reference);
    QCOMPARE(store.utf16Size(), text.size());
    // Positions and UTF-16 offsets convert both ways, and searches find what the reference has.
    qint64 units = 0;
    qint64 counted = 0;
    for (qint64 pos = 0; pos < reference.size(); pos += 9973) {
        pos = onBoundary(reference, pos);
        units += QString::fromUtf8(reference.mid(counted, pos - counted)).size();
        counted = pos;
        QCOMPARE(store.utf16Offset(pos), units);
        QCOMPARE(store.positionOfUtf16(units), pos);
        QCOMPARE(store.find('\n', {pos, store.size()}), reference.indexOf('\n', pos));
        QCOMPARE(store.findBack('\n', {0, pos}), pos == 0 ? -1 : reference.lastIndexOf('\n', pos - 1));
        if (pos > 0)
            QCOMPARE(store.nextCharacter(store.previousCharacter(pos)), pos);
    }
}

void TestTextStore::editsCostWhatTheyAdd_data()
{
    // Where each of many one-character edits lands, in a text of 16 full chunks.
    QTest::addColumn<QString>("where");
    QTest::newRow("typing at chunk starts") << QStringLiteral("chunk starts");
    QTest::newRow("typing at one chunk start") << QStringLiteral("one start");
    QTest::newRow("typing at random places") << QStringLiteral("random");
    QTest::newRow("deleting at random places") << QStringLiteral("delete");
}

void TestTextStore::editsCostWhatTheyAdd()
{
    QFETCH(QString, where);
    TextStore store;
    QByteArray reference = sample(16 * kChunk, 7);
    store.append(reference);
    const qsizetype chunksBefore = store.chunkCount();
    QCOMPARE(chunksBefore, (reference.size() + kChunk - 1) / kChunk);
    const qint64 capacityBefore = store.capacity();
    QRandomGenerator random(11);
    const int edits = 1000;
    for (int i = 0; i < edits; ++i) {
        const qint64 chunkStart = (i % 15 + 1) * kChunk + i / 15;
        if (where == QLatin1String("delete")) {
            const qint64 at = random.bounded(reference.size() - 8);
            apply(store, reference, {Edit::Remove, at, at + 1, {}});
        } else {
            const qint64 at = where == QLatin1String("chunk starts") ? chunkStart
                            : where == QLatin1String("one start")    ? 5 * kChunk + i
                                                                     : random.bounded(reference.size());
            apply(store, reference, {Edit::Insert, at, 0, "d"});
        }
        checkBounds(store, qPrintable(QStringLiteral("edit %1").arg(i)));
    }
    QCOMPARE(store.bytes({0, store.size()}), reference);
    // The edits added what they typed and a little room per chunk, never a chunk's worth per edit.
    QVERIFY2(store.capacity() - capacityBefore <= edits + store.chunkCount() * 4 * TextStore::EditRoom,
             qPrintable(QStringLiteral("capacity grew by %1").arg(store.capacity() - capacityBefore)));
    QVERIFY(store.chunkCount() <= 2 * chunksBefore); // a full chunk splits in two at most once
    // Taking most of the text away gives its room back, and the small rest merges into few chunks.
    for (qint64 at = 100; at + kChunk < store.size(); at += 100)
        apply(store, reference, {Edit::Remove, at, at + kChunk - 100, {}});
    QCOMPARE(store.bytes({0, store.size()}), reference);
    checkBounds(store, "after removing most");
    QVERIFY2(store.chunkCount() <= 4, qPrintable(QString::number(store.chunkCount())));
    // Appending after all that goes on in place.
    apply(store, reference, {Edit::Append, 0, 0, sample(3 * kChunk, 8)});
    QCOMPARE(store.bytes({0, store.size()}), reference);
    checkBounds(store, "after appending");
}

void TestTextStore::wraps_data()
{
    // A row ends after the last space that fits, else where the next character would not fit;
    // spaces never push a row over; a row holds at least one character. The width is given as
    // the text that just fits.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fits");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("fits") << "abc def" << "abc def" << QStringList{"abc def"};
    QTest::newRow("after the last space") << "abc def ghi" << "abc def g" << QStringList{"abc def ", "ghi"};
    QTest::newRow("a word longer than the row") << "abcdefghij" << "abcd" << QStringList{"abcd", "efgh", "ij"};
    QTest::newRow("spaces hang at the end") << "ab     cd" << "ab c" << QStringList{"ab     ", "cd"};
    QTest::newRow("line breaks end rows") << "ab\ncd ef" << "ab cd ef" << QStringList{"ab", "cd ef"};
    QTest::newRow("narrower than one character") << "受信" << "" << QStringList{"受", "信"};
}

void TestTextStore::wraps()
{
    QFETCH(QString, text);
    QFETCH(QString, fits);
    QFETCH(QStringList, rows);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setKerning(false);
    TextStore store;
    TextRows wrap(store);
    qreal width = 0;
    for (const QChar c : fits)
        width += QFontMetricsF(font).horizontalAdvance(c);
    wrap.setGeometry(font, width + 0.5);
    store.append(text.toUtf8());
    wrap.appended(0);
    QStringList found;
    for (qint64 row = 0; row >= 0; row = wrap.nextRow(row))
        found << store.text({row, wrap.rowEnd(row)});
    QCOMPARE(found, rows);
}

void TestTextStore::rowsMatchAFreshWalk_data()
{
    // Text appended in pieces and edited; its rows must be those found by walking a fresh copy of
    // the final text from its start, whatever checkpoints the edits left or took.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("piece");
    QTest::addColumn<QList<Edit>>("edits");
    const QByteArray longLines = sample(200000, 3, 0).replace("\t", "") + "\n" + sample(30000, 4, 0) + "\nend";
    QTest::newRow("short lines, appended byte by byte") << sample(3000, 5) << 1 << QList<Edit>{};
    QTest::newRow("long lines, appended in reads") << longLines << 4093 << QList<Edit>{};
    QTest::newRow("a long line typed into near its start")
        << longLines << 65536 << QList<Edit>{{Edit::Insert, 10, 0, "typed words "}};
    QTest::newRow("a long line broken in two in its middle")
        << longLines << 65536 << QList<Edit>{{Edit::Insert, 100000, 0, "\n"}};
    QTest::newRow("two long lines joined")
        << longLines << 65536 << QList<Edit>{{Edit::Remove, 200000 - 5, 200000 + 3, {}}};
    QTest::newRow("a long line cut short, more appended")
        << longLines << 65536
        << QList<Edit>{{Edit::Remove, 50000, 150000, {}}, {Edit::Append, 0, 0, sample(20000, 6, 0)}};
}

void TestTextStore::rowsMatchAFreshWalk()
{
    QFETCH(QByteArray, text);
    QFETCH(int, piece);
    QFETCH(QList<Edit>, edits);
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    constexpr qreal width = 120;

    TextStore store;
    TextRows rows(store);
    rows.setGeometry(font, width);
    QByteArray reference;
    for (qsizetype at = 0; at < text.size(); at += piece) {
        const qint64 before = store.size();
        apply(store, reference, {Edit::Append, 0, 0, text.mid(at, piece)});
        rows.appended(before);
    }
    for (const Edit &e : edits) {
        Edit fixed = e;
        fixed.at = onBoundary(reference, e.at);
        fixed.to = onBoundary(reference, e.to);
        const qint64 before = store.size();
        apply(store, reference, fixed);
        if (fixed.kind == Edit::Append)
            rows.appended(before);
        else if (fixed.kind == Edit::Insert)
            rows.replaced({fixed.at, fixed.at}, fixed.at + fixed.bytes.size());
        else
            rows.replaced({fixed.at, fixed.to}, fixed.at);
    }

    TextStore freshStore;
    freshStore.append(reference);
    TextRows fresh(freshStore);
    fresh.setGeometry(font, width);
    QList<qint64> starts{0};
    for (qint64 r = fresh.nextRow(0); r >= 0; r = fresh.nextRow(r))
        starts.append(r);
    QVERIFY(starts.size() > 1);
    // Row starts (every fifth, and the last few), found back from their successor and from
    // positions inside them.
    for (qsizetype i = 0; i < starts.size(); i += i + 5 < starts.size() ? 5 : 1) {
        QCOMPARE(rows.rowOf(starts[i]), starts[i]);
        if (i > 0)
            QCOMPARE(rows.previousRow(starts[i]), starts[i - 1]);
        const qint64 inside = i + 1 < starts.size() ? (starts[i] + starts[i + 1]) / 2 : store.size();
        QCOMPARE(rows.rowOf(inside), starts[i]);
    }
    QCOMPARE(rows.previousRow(0), qint64(-1));
}

void TestTextStore::longLineKeepsFewCheckpoints()
{
    // A line of 4 MB without a break, appended as reads: the rows of its end are found at once,
    // with about one checkpoint per CheckpointSpacing bytes and none for a text of short lines.
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    TextStore store;
    TextRows rows(store);
    rows.setGeometry(font, 200);
    const QByteArray read(4096, 'x');
    for (int i = 0; i < 1024; ++i) {
        const qint64 before = store.size();
        store.append(read);
        rows.appended(before);
    }
    QVERIFY(rows.checkpoints() >= store.size() / (2 * TextRows::CheckpointSpacing));
    QVERIFY(rows.checkpoints() <= store.size() / TextRows::CheckpointSpacing + 1);
    const qint64 last = rows.rowOf(store.size());
    QCOMPARE(rows.nextRow(last), qint64(-1));
    QVERIFY(rows.previousRow(last) < last);

    TextStore shortStore;
    TextRows shortRows(shortStore);
    shortRows.setGeometry(font, 200);
    shortStore.append(sample(1000000, 7));
    shortRows.appended(0);
    QCOMPARE(shortRows.checkpoints(), 0);
}

QTEST_MAIN(TestTextStore)
#include "test_text_store.moc"
