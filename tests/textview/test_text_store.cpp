// The receive box's store against a plain reference: the same edits applied to a QByteArray, and
// what the store holds beyond its text.
#include "text_samples.h"
#include "textview/text_store.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTest>

namespace {

constexpr qint64 kChunk = TextStore::ChunkSize;

// What the store holds beyond its text is bounded: at most IdleRoom unused in each chunk but the
// last, at most a chunk's worth in the last; and the chunks are few for the size.
void checkBounds(const TextStore &store, const char *step)
{
    const qint64 chunks = store.chunkCount();
    const qint64 room = store.capacity() - store.size();
    QVERIFY2(room <= chunks * TextStore::IdleRoom + kChunk,
             qPrintable(QStringLiteral("%1: %2 bytes unused in %3 chunks")
                            .arg(QLatin1String(step))
                            .arg(room)
                            .arg(chunks)));
    QVERIFY2(chunks <= 4 * store.size() / kChunk + 2,
             qPrintable(QStringLiteral("%1: %2 chunks for %3 bytes")
                            .arg(QLatin1String(step))
                            .arg(chunks)
                            .arg(store.size())));
}

} // namespace

class TestTextStore : public QObject
{
    Q_OBJECT
private slots:
    void edits_data();
    void edits();
    void editsCostWhatTheyAdd_data();
    void editsCostWhatTheyAdd();
};

void TestTextStore::edits_data()
{
    QTest::addColumn<QList<Edit>>("edits");
    const QByteArray big = sample(2 * kChunk + 12345, 1);
    QTest::newRow("appends across chunk edges")
        << QList<Edit>{{Edit::Append, 0, 0, big.left(kChunk - 1)},
                       {Edit::Append, 0, 0, big.mid(kChunk - 1, 5)},
                       {Edit::Append, 0, 0, big.mid(kChunk + 4)}};
    QTest::newRow("insert into a full chunk splits it")
        << QList<Edit>{{Edit::Append, 0, 0, big},
                       {Edit::Insert, 100, 0, "inserted\n"},
                       {Edit::Insert, kChunk, 0, sample(3000, 2)},
                       {Edit::Insert, 0, 0, "x"}};
    QTest::newRow("remove within a chunk, across chunks, everything")
        << QList<Edit>{{Edit::Append, 0, 0, big},
                       {Edit::Remove, 10, 20, {}},
                       {Edit::Remove, kChunk - 100, kChunk + 100, {}},
                       {Edit::Remove, 0, 2 * kChunk, {}},
                       {Edit::Append, 0, 0, "after\n"}};
    QTest::newRow("remove all, then append") << QList<Edit>{{Edit::Append, 0, 0, big.left(5000)},
                                                            {Edit::Remove, 0, 5000, {}},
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
        QCOMPARE(store.findBack('\n', {0, pos}),
                 pos == 0 ? -1 : reference.lastIndexOf('\n', pos - 1));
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
                : where == QLatin1String("one start")                ? 5 * kChunk + i
                                                      : random.bounded(reference.size());
            apply(store, reference, {Edit::Insert, at, 0, "d"});
        }
        checkBounds(store, qPrintable(QStringLiteral("edit %1").arg(i)));
    }
    QCOMPARE(store.bytes({0, store.size()}), reference);
    // The edits added what they typed and a little room per chunk, never a chunk's worth per edit.
    QVERIFY2(
        store.capacity() - capacityBefore <= edits + store.chunkCount() * 4 * TextStore::EditRoom,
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

QTEST_MAIN(TestTextStore)
#include "test_text_store.moc"
