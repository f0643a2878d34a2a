// What the receive box paints (RowPainter): the text and the selection in the window's font and
// palette, and, as text arrives, only the rows it changed.
#include "receive_box_fixture.h"
#include "textview/text_viewport.h"

#include <QImage>
#include <QPaintEvent>
#include <QScreen>

class TestRowPainter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void paintsTextAndSelection();
    void followsTheWindowsFontAndPalette();
    void arrivalRepaintsOnlyWhatChanged_data();
    void arrivalRepaintsOnlyWhatChanged();
};

void TestRowPainter::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestRowPainter::paintsTextAndSelection()
{
    Fixture f;
    QVERIFY(f.show());
    const auto colours = [&f] {
        const QImage image = f.box->viewport()->grab().toImage();
        QSet<QRgb> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                seen.insert(image.pixel(x, y) & 0xFFFFFF);
        return seen;
    };
    const QRgb base = f.box->palette().color(QPalette::Base).rgb() & 0xFFFFFF;
    const QRgb highlight
        = f.box->palette().color(QPalette::Active, QPalette::Highlight).rgb() & 0xFFFFFF;
    f.box->clearFocus();
    QCOMPARE(colours(), QSet<QRgb>{base}); // empty: only the background

    f.box->setPlainText(QStringLiteral("MMMM\nWWWW"));
    QSet<QRgb> seen = colours();
    QVERIFY(seen.size() > 1);
    QVERIFY(!seen.contains(highlight));
    f.box->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.box));
    f.box->setSelection(0, 4);
    QVERIFY(colours().contains(highlight));
}

void TestRowPainter::followsTheWindowsFontAndPalette()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("x"));
    const int small = f.box->cursorRect().height();
    QFont font = f.window.font();
    font.setPointSize(20);
    f.window.setFont(font);
    QVERIFY2(f.box->cursorRect().height() > small, "the box kept its old font");

    QPalette palette = f.window.palette();
    const QColor base(10, 200, 30);
    palette.setColor(QPalette::Base, base);
    f.window.setPalette(palette);
    const QImage image = f.box->viewport()->grab().toImage();
    QCOMPARE(image.pixelColor(image.width() - 2, image.height() - 2), base);
}

namespace {

// Notes the areas the box's viewport is painted in.
class PaintSpy : public QObject
{
public:
    explicit PaintSpy(QWidget *target) { target->installEventFilter(this); }
    QList<QRect> areas;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            areas.append(static_cast<QPaintEvent *>(event)->rect());
        return false;
    }
};

} // namespace

void TestRowPainter::arrivalRepaintsOnlyWhatChanged_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("arrivals");
    QTest::addColumn<int>("mostRows"); // the most rows one arrival may repaint
    QStringList lineByLine;
    for (int i = 0; i < 12; ++i)
        lineByLine << QStringLiteral("\nnew line %1").arg(i);
    QStringList wordByWord;
    for (int i = 0; i < 40; ++i)
        wordByWord << QStringLiteral("w%1 ").arg(i);
    QStringList linesWithBreaks;
    for (int i = 0; i < 12; ++i)
        linesWithBreaks << QStringLiteral("new line %1\n").arg(i);
    QTest::newRow("lines below a full view") << lines(20) << lineByLine << 2;
    QTest::newRow("lines ending in a break")
        << lines(20) + QStringLiteral("\n") << linesWithBreaks << 2;
    QTest::newRow("lines into an empty box") << QString() << lineByLine << 2;
    QTest::newRow("words that wrap") << lines(20) + QStringLiteral("\n") << wordByWord << 2;
    QTest::newRow("several rows at once")
        << lines(20) << QStringList{lines(2), lines(3), lines(30)} << 100;
}

void TestRowPainter::arrivalRepaintsOnlyWhatChanged()
{
    // Text arriving while the view follows the end repaints the rows it changed, not the view; and
    // what shows is what a full repaint would show.
    QFETCH(QString, before);
    QFETCH(QStringList, arrivals);
    QFETCH(int, mostRows);
    Fixture f;
    f.window.resize(320, 260);
    f.box->resize(249, 200);            // some twelve rows
    f.box->setFocusPolicy(Qt::NoFocus); // no caret blinking
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.box->setPlainText(before);
    f.box->setSelection(before.toUtf8().size(), before.toUtf8().size());
    QWidget *view = f.box->viewport();
    PaintSpy paints(view);
    QTRY_VERIFY(!paints.areas.isEmpty());
    const int rowHeight = f.box->rows().rowHeight();
    const auto shown = [&] { // what the window's backing store holds, against a fresh paint
        const QRect area(view->mapTo(&f.window, QPoint(0, 0)), view->size());
        const QImage onScreen
            = f.window.screen()->grabWindow(f.window.winId()).toImage().copy(area);
        const QImage fresh = view->grab().toImage();
        return onScreen.convertToFormat(QImage::Format_RGB32)
            == fresh.convertToFormat(QImage::Format_RGB32);
    };
    for (const QString &text : arrivals) {
        paints.areas.clear();
        f.box->appendText(text);
        QTRY_VERIFY(!paints.areas.isEmpty());
        for (const QRect &area : std::as_const(paints.areas))
            // (the rows, and the strip below the last whole row that moving up uncovers: less
            // than a row, and the bottom margin)
            QVERIFY2(
                area.height() < (mostRows + 1) * rowHeight + TextViewport::Margin,
                qPrintable(QStringLiteral("%1 rows of %2 repainted (%3 of %4 px, rows of %5 px)")
                               .arg(area.height() / rowHeight)
                               .arg(view->height() / rowHeight)
                               .arg(area.height())
                               .arg(view->height())
                               .arg(rowHeight)));
        QTRY_VERIFY(shown());
    }
    QVERIFY(f.box->endVisible());
}

QTEST_MAIN(TestRowPainter)
#include "test_row_painter.moc"
