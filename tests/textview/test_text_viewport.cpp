// Which rows of the receive box show (TextViewport): the view as the caret moves by pages and ends,
// and as text arrives while the user has scrolled back or selected.
#include "receive_box_fixture.h"

class TestTextViewport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pagesAndEnds();
    void arrivingTextLeavesSelectionAndScrolledViewAlone();
};

void TestTextViewport::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestTextViewport::pagesAndEnds()
{
    Fixture f;
    QVERIFY(f.show());
    const QString text = lines(100);
    f.box->setPlainText(text);
    QCOMPARE(f.box->firstVisiblePosition(), qint64(0));
    play(f.box, {"Ctrl+End"});
    QCOMPARE(f.box->cursorPosition(), qint64(text.size()));
    QVERIFY(f.box->endVisible());
    QVERIFY(f.box->firstVisiblePosition() > 0);
    QVERIFY(f.box->viewport()->rect().contains(f.box->cursorRect()));
    play(f.box, {"Ctrl+Home"});
    QCOMPARE(f.box->cursorPosition(), qint64(0));
    QCOMPARE(f.box->firstVisiblePosition(), qint64(0));
    play(f.box, {"PgDown"});
    const qint64 afterPage = f.box->cursorPosition();
    QVERIFY(afterPage > 0);
    QCOMPARE(afterPage % 11, qint64(0)); // the start of a line: the column was kept
    QVERIFY(f.box->firstVisiblePosition() > 0);
    QVERIFY(f.box->viewport()->rect().contains(f.box->cursorRect()));
    play(f.box, {"PgUp"});
    QCOMPARE(f.box->cursorPosition(), qint64(0));
    QCOMPARE(f.box->firstVisiblePosition(), qint64(0));
}

void TestTextViewport::arrivingTextLeavesSelectionAndScrolledViewAlone()
{
    Fixture f;
    QVERIFY(f.show());
    QString all = lines(40);
    f.box->appendText(all);
    QVERIFY(f.box->endVisible()); // the caret was at the end: the view followed

    // Scrolled back with the wheel, the caret still at the end: the caret moves on, the view stays.
    QWheelEvent up(QPointF(5, 5), f.box->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(),
                   QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.box->viewport(), &up);
    const qint64 scrolled = f.box->firstVisiblePosition();
    QVERIFY(!f.box->endVisible());
    f.box->appendText(QStringLiteral("\nmore"));
    all += QStringLiteral("\nmore");
    QCOMPARE(f.box->firstVisiblePosition(), scrolled);
    QCOMPARE(f.box->cursorPosition(), f.box->store().size());

    // A selection stays as it is, also one that reaches the end, and copies what it held.
    play(f.box, {"Ctrl+End", "Shift+Left", "Shift+Left"});
    f.box->appendText(QStringLiteral(" and after"));
    all += QStringLiteral(" and after");
    QCOMPARE(f.box->selectedText(), QStringLiteral("re"));
    play(f.box, {"Ctrl+C"});
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("re"));
    QCOMPARE(f.box->toPlainText(), all);
}

QTEST_MAIN(TestTextViewport)
#include "test_text_viewport.moc"
