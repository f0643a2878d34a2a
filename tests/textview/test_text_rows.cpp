// The receive box's rows (TextRows) through the widget: a long line arriving in reads shows whole
// and wraps into rows the caret walks one by one.
#include "receive_box_fixture.h"

class TestTextRows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void longLineShowsWholeAndWraps();
};

void TestTextRows::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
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
