// The receive box's rows (TextRows): where rows wrap, rows after appends and edits against rows
// found afresh from the start of the text, checkpoints on a long line; and through the widget, a
// long line arriving in reads shows whole and wraps into rows the caret walks one by one.
#include "receive_box_fixture.h"
#include "text_samples.h"
#include "textview/text_rows.h"
#include "textview/text_store.h"

#include <QFontDatabase>

class TestTextRows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void wraps_data();
    void wraps();
    void rowsMatchAFreshWalk_data();
    void rowsMatchAFreshWalk();
    void longLineKeepsFewCheckpoints();
    void longLineShowsWholeAndWraps();
};

void TestTextRows::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestTextRows::wraps_data()
{
    // A row ends after the last space that fits, else where the next character would not fit;
    // spaces never push a row over; a row holds at least one character. The width is given as
    // the text that just fits.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fits");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("fits") << "abc def"
                          << "abc def" << QStringList{"abc def"};
    QTest::newRow("after the last space") << "abc def ghi"
                                          << "abc def g" << QStringList{"abc def ", "ghi"};
    QTest::newRow("a word longer than the row") << "abcdefghij"
                                                << "abcd" << QStringList{"abcd", "efgh", "ij"};
    QTest::newRow("spaces hang at the end") << "ab     cd"
                                            << "ab c" << QStringList{"ab     ", "cd"};
    QTest::newRow("line breaks end rows") << "ab\ncd ef"
                                          << "ab cd ef" << QStringList{"ab", "cd ef"};
    QTest::newRow("narrower than one character") << "受信"
                                                 << "" << QStringList{"受", "信"};
}

void TestTextRows::wraps()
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

void TestTextRows::rowsMatchAFreshWalk_data()
{
    // Text appended in pieces and edited; its rows must be those found by walking a fresh copy of
    // the final text from its start, whatever checkpoints the edits left or took.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("piece");
    QTest::addColumn<QList<Edit>>("edits");
    const QByteArray longLines
        = sample(200000, 3, 0).replace("\t", "") + "\n" + sample(30000, 4, 0) + "\nend";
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
        << QList<Edit>{{Edit::Remove, 50000, 150000, {}},
                       {Edit::Append, 0, 0, sample(20000, 6, 0)}};
}

void TestTextRows::rowsMatchAFreshWalk()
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
        const qint64 inside
            = i + 1 < starts.size() ? (starts[i] + starts[i + 1]) / 2 : store.size();
        QCOMPARE(rows.rowOf(inside), starts[i]);
    }
    QCOMPARE(rows.previousRow(0), qint64(-1));
}

void TestTextRows::longLineKeepsFewCheckpoints()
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

void TestTextRows::longLineShowsWholeAndWraps()
{
    Fixture f;
    QVERIFY(f.show());
    QString line;
    for (int i = 0; line.size() < 300000; ++i)
        line += QStringLiteral("%1 ").arg(i);
    // Arriving in reads of odd sizes, as a serial line delivers it.
    for (qsizetype at = 0; at < line.size(); at += 4093)
        f.box->appendText(line.mid(at, 4093));
    QCOMPARE(f.box->lineCount(), qint64(1));
    QCOMPARE(f.box->toPlainText(), line);
    QVERIFY(f.box->endVisible());
    QVERIFY(f.box->firstVisiblePosition() > 0); // wrapped into more rows than the box shows
    play(f.box, {"Ctrl+Home"});
    QCOMPARE(f.box->firstVisiblePosition(), qint64(0));
    // Row by row, the caret walks down one row at a time, never jumping a row.
    for (int i = 0; i < 5; ++i) {
        const qint64 before = f.box->cursorPosition();
        const QRect was = f.box->cursorRect();
        play(f.box, {"Down"});
        QVERIFY(f.box->cursorPosition() > before);
        QVERIFY(f.box->cursorPosition() - before < 100);
        QVERIFY(f.box->cursorRect().y() >= was.y());
    }
    play(f.box, {"Ctrl+A", "Ctrl+C"});
    QCOMPARE(QGuiApplication::clipboard()->text(), line);
}

QTEST_MAIN(TestTextRows)
#include "test_text_rows.moc"
