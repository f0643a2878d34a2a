// The receive box as a user meets it: keys, mouse, wheel, clipboard, input-method composition,
// painting, the accessibility interface, and text arriving while the user works in it.
#include "window/receive_box.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTimer>
#include <QTest>

namespace {

// A ReceiveBox of the receive box's size in a shown window, with the focus.
struct Fixture
{
    // The box's parent; deleting it with the fixture deletes the box too.
    QWidget window;
    ReceiveBox *box = new ReceiveBox(&window);

    // A fixed 9 pt font and fixed sizes keep each line of lines() on one row, which the position
    // arithmetic in the tests relies on.
    Fixture()
    {
        QFont font = window.font();
        font.setPointSize(9);
        window.setFont(font);
        window.resize(320, 120);
        box->setGeometry(32, 16, 249, 57);
    }
    // Fails if the window never becomes active or the box never gets focus; nodiscard makes the
    // caller check it.
    [[nodiscard]] bool show()
    {
        window.show();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        box->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([this] { return QApplication::focusWidget() == box; });
    }
    // The point at the middle of the character at pos, in the viewport.
    QPoint at(qint64 pos) const { return box->characterRect(pos).center(); }
};

QString lines(int count, int width = 10)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("line %1 ").arg(i).leftJustified(width, QLatin1Char('.'));
    return out.join(QLatin1Char('\n'));
}

// Runs "Key" sequences (QKeySequence's words, e.g. "Shift+Left") and "=text" to type text.
void play(QWidget *target, const QStringList &steps)
{
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1Char('='))) {
            // One key press per character, each carrying its text (any script).
            for (const char32_t c : step.mid(1).toUcs4()) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&c, 1));
                QApplication::sendEvent(target, &press);
            }
            continue;
        }
        // Only the first key combination of a sequence is played.
        const QKeyCombination key = QKeySequence::fromString(step)[0];
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }
}

} // namespace

class TestReceiveBox : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void keys_data();
    void keys();
    void upAndDownKeepTheColumn();
    void pagesAndEnds();
    void clipboard();
    void pasteTurnsBreaksIntoLineBreaks();
    void mousePlacesCaretAndSelects();
    void wheelScrolls();
    void composition();
    void paintsTextAndSelection();
    void followsTheWindowsFontAndPalette();
    void contextMenu();
    void arrivingTextLeavesSelectionAndScrolledViewAlone();
    void longLineShowsWholeAndWraps();
    void accessibleText();
};

void TestReceiveBox::initTestCase()
{
    // Keeps the application from quitting when a fixture's window closes between tests.
    QApplication::setQuitOnLastWindowClosed(false);
}

// Each row starts from a text, plays steps, and gives the text and caret it must end with;
// positions count UTF-8 bytes, so one Han character is 3.
void TestReceiveBox::keys_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("caret");
    QTest::newRow("typing") << QString() << QStringList{"=abc"} << "abc" << qint64(3);
    QTest::newRow("Backspace") << QString() << QStringList{"=abc", "Backspace"} << "ab" << qint64(2);
    QTest::newRow("Backspace takes a whole character")
        << QString() << QStringList{QString::fromUtf16(u"=受信\U0001F600"), "Backspace", "Backspace"}
        << QStringLiteral("受") << qint64(3);
    QTest::newRow("Delete at the start") << "abc" << QStringList{"Ctrl+Home", "Delete"} << "bc" << qint64(0);
    QTest::newRow("Delete at the end does nothing") << "abc" << QStringList{"Ctrl+End", "Delete"} << "abc" << qint64(3);
    // Return and Enter both insert '\n'; the caret ends after the second, at 4.
    QTest::newRow("Enter is a line break") << QString() << QStringList{"=a", "Return", "=b", "Enter"} << "a\nb\n" << qint64(4);
    QTest::newRow("Left and Right") << "ac" << QStringList{"Ctrl+End", "Left", "=b", "Right", "=d"} << "abcd" << qint64(4);
    QTest::newRow("Home and End") << "abc" << QStringList{"Home", "=x", "End", "=y"} << "xabcy" << qint64(5);
    // Down from 0 goes to 4, the start of "two"; End puts "!" at 7, and Home then puts ">" at 4,
    // leaving the caret at 5.
    QTest::newRow("Home and End stay in their line")
        << "one\ntwo\nthree" << QStringList{"Ctrl+Home", "Down", "End", "=!", "Home", "=>"} << "one\n>two!\nthree"
        << qint64(5);
    QTest::newRow("Shift+Left selects, typing replaces")
        << "abcd" << QStringList{"Ctrl+End", "Shift+Left", "Shift+Left", "=X"} << "abX" << qint64(3);
    QTest::newRow("Shift+Ctrl+Home selects to the start")
        << "abcd" << QStringList{"Ctrl+End", "Left", "Shift+Ctrl+Home", "Delete"} << "d" << qint64(0);
    QTest::newRow("Ctrl+A, Backspace empties") << "abc\ndef" << QStringList{"Ctrl+A", "Backspace"} << "" << qint64(0);
    QTest::newRow("Left on a selection goes to its start")
        << "abcd" << QStringList{"Ctrl+Home", "Shift+Right", "Shift+Right", "Left", "=_"} << "_abcd" << qint64(1);
    // Ctrl+Right from 0 stops at 4, before "two"; Ctrl+Left from the end stops at 9, before
    // "three", so "^" leaves the caret at 10.
    QTest::newRow("word by word") << "one two three"
                                  << QStringList{"Ctrl+Home", "Ctrl+Right", "=|", "Ctrl+End", "Ctrl+Left", "=^"}
                                  << "one |two ^three" << qint64(10);
}

void TestReceiveBox::keys()
{
    QFETCH(QString, start);
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(qint64, caret);
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(start);
    play(f.box, steps);
    QCOMPARE(f.box->toPlainText(), text);
    QCOMPARE(f.box->cursorPosition(), caret);
    // Every row must end without a selection, even those that made one on the way.
    QVERIFY(!f.box->hasSelection());
}

void TestReceiveBox::upAndDownKeepTheColumn()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("abcdef\nab\nabcdef"));
    // Caret at column 5 of the first line.
    f.box->setSelection(5, 5);
    play(f.box, {"Down"});
    // The short line "ab" runs from 7 to 9, so column 5 is clamped to its end.
    QCOMPARE(f.box->cursorPosition(), qint64(9)); // the end of the short line
    play(f.box, {"Down"});
    QCOMPARE(f.box->cursorPosition(), qint64(15)); // back in the column it came from
    play(f.box, {"Up", "Up"});
    QCOMPARE(f.box->cursorPosition(), qint64(5));
    play(f.box, {"Shift+Down"});
    // From 5, Shift+Down to 9 selects "f", the break and "ab".
    QCOMPARE(f.box->selectedText(), QStringLiteral("f\nab"));
}

void TestReceiveBox::pagesAndEnds()
{
    Fixture f;
    QVERIFY(f.show());
    // 100 lines of 11 positions, the last without a break: 1099 in all.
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
    // Lines are 11 positions apart, so a multiple of 11 means PgDown kept column 0.
    QCOMPARE(afterPage % 11, qint64(0)); // the start of a line: the column was kept
    QVERIFY(f.box->firstVisiblePosition() > 0);
    QVERIFY(f.box->viewport()->rect().contains(f.box->cursorRect()));
    play(f.box, {"PgUp"});
    QCOMPARE(f.box->cursorPosition(), qint64(0));
    QCOMPARE(f.box->firstVisiblePosition(), qint64(0));
}

void TestReceiveBox::clipboard()
{
    Fixture f;
    QVERIFY(f.show());
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The run of 20000 'x' makes a line that must wrap; the copy must still equal the stored text.
    const QString text = QString::fromUtf16(u"受信 \U0001F600\t") + QString(20000, QLatin1Char('x')) + QStringLiteral("\nend\n");
    f.box->setPlainText(text);
    clipboard->setText(QStringLiteral("sentinel"));
    play(f.box, {"Ctrl+A", "Ctrl+C"});
    QCOMPARE(clipboard->text(), text); // exactly what the box holds: no break added at a wrap

    // Positions are in bytes: two Han characters of 3 bytes each.
    f.box->setSelection(0, 6); // 受信
    play(f.box, {"Ctrl+X"});
    QCOMPARE(clipboard->text(), QStringLiteral("受信"));
    QVERIFY(f.box->toPlainText().startsWith(QStringLiteral(" \U0001F600")));
    play(f.box, {"Ctrl+End", "Ctrl+V"});
    QVERIFY(f.box->toPlainText().endsWith(QStringLiteral("end\n受信")));
    // store().size() is the byte length, so the caret sits after the pasted text.
    QCOMPARE(f.box->cursorPosition(), f.box->store().size());
}

void TestReceiveBox::pasteTurnsBreaksIntoLineBreaks()
{
    Fixture f;
    QVERIFY(f.show());
    // "\r\n", a lone "\r" and "\n" each become one '\n', giving four lines.
    QGuiApplication::clipboard()->setText(QStringLiteral("a\r\nb\rc\nd"));
    play(f.box, {"Ctrl+V"});
    QCOMPARE(f.box->toPlainText(), QStringLiteral("a\nb\nc\nd"));
    QCOMPARE(f.box->lineCount(), qint64(4));
}

void TestReceiveBox::mousePlacesCaretAndSelects()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("first words here\nsecond line"));
    QWidget *view = f.box->viewport();
    // A click on a character puts the caret before it (the left half) or after it (the right).
    const QRect s = f.box->characterRect(17);
    QTest::mouseClick(view, Qt::LeftButton, {}, s.topLeft() + QPoint(1, s.height() / 2));
    QCOMPARE(f.box->cursorPosition(), qint64(17));
    QTest::mouseClick(view, Qt::LeftButton, {}, s.topRight() + QPoint(0, s.height() / 2));
    QCOMPARE(f.box->cursorPosition(), qint64(18));
    QVERIFY(!f.box->hasSelection());
    // Shift+click extends, a drag selects, a double-click selects a word.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, f.at(0) - QPoint(f.box->characterRect(0).width() / 2, 0));
    QCOMPARE(f.box->selectedText(), QStringLiteral("first words here\ns"));
    // A press in the left half of 6 and a release in the right half of 10 select 6 to 11.
    QTest::mousePress(view, Qt::LeftButton, {}, f.at(6) - QPoint(f.box->characterRect(6).width() / 2 - 1, 0));
    QTest::mouseMove(view, f.at(10) + QPoint(f.box->characterRect(10).width() / 2, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, f.at(10) + QPoint(f.box->characterRect(10).width() / 2, 0));
    QCOMPARE(f.box->selectedText(), QStringLiteral("words"));
    // The plain click puts the caret inside "second" first, so the double-click selects that word.
    QTest::mouseClick(view, Qt::LeftButton, {}, f.at(20));
    QTest::mouseDClick(view, Qt::LeftButton, {}, f.at(20));
    QCOMPARE(f.box->selectedText(), QStringLiteral("second"));
}

void TestReceiveBox::wheelScrolls()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(lines(50));
    QWidget *view = f.box->viewport();
    const auto wheel = [view](int delta) {
        QWheelEvent event(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    };
    // Each row is one line of 11 positions, so three rows put the view at 33.
    wheel(-120); // one notch towards the end: three rows
    QCOMPARE(f.box->firstVisiblePosition(), qint64(3 * 11));
    QCOMPARE(f.box->cursorPosition(), qint64(0)); // the caret stays
    wheel(-120 * 100);
    QVERIFY(f.box->endVisible());
    const qint64 bottom = f.box->firstVisiblePosition();
    // Once the end shows, more wheel towards it leaves the view where it is.
    wheel(-120); // not past the end
    QCOMPARE(f.box->firstVisiblePosition(), bottom);
    wheel(120 * 100);
    QCOMPARE(f.box->firstVisiblePosition(), qint64(0));
    // A touchpad's small steps add up to rows.
    wheel(-20);
    QCOMPARE(f.box->firstVisiblePosition(), qint64(0));
    wheel(-20);
    QCOMPARE(f.box->firstVisiblePosition(), qint64(11));
}

void TestReceiveBox::composition()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("ab"));
    f.box->setSelection(1, 1);
    QCOMPARE(f.box->inputMethodQuery(Qt::ImEnabled).toBool(), true);
    QCOMPARE(f.box->inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
    const QRect before = f.box->inputMethodQuery(Qt::ImCursorRectangle).toRect();

    // Composing shows the text being composed at the caret but does not put it in the box.
    QInputMethodEvent composing(QStringLiteral("にほん"), {{QInputMethodEvent::Cursor, 3, 1, {}}});
    QApplication::sendEvent(f.box, &composing);
    QCOMPARE(f.box->toPlainText(), QStringLiteral("ab"));
    // The reported caret rectangle moves right over the composed text.
    QVERIFY(f.box->inputMethodQuery(Qt::ImCursorRectangle).toRect().x() > before.x());

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(f.box, &commit);
    QCOMPARE(f.box->toPlainText(), QStringLiteral("a日本b"));
    // The caret is at byte 7 (1 + 3 + 3), while the input method is told 3, in UTF-16 units.
    QCOMPARE(f.box->cursorPosition(), qint64(7));
    QCOMPARE(f.box->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("a日本b"));
    QCOMPARE(f.box->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
    // The input method's rectangle is in the box's coordinates: the viewport's caret rectangle
    // moved by the viewport's offset.
    QCOMPARE(f.box->inputMethodQuery(Qt::ImCursorRectangle).toRect().x(),
             f.box->cursorRect().translated(f.box->viewport()->pos()).x());

    // A commit that replaces the characters before the caret (a reconversion).
    QInputMethodEvent reconvert;
    // Start -2 and length 2 count back from the caret in UTF-16 units, so the two characters just
    // committed are replaced.
    reconvert.setCommitString(QStringLiteral("二本"), -2, 2);
    QApplication::sendEvent(f.box, &reconvert);
    QCOMPARE(f.box->toPlainText(), QStringLiteral("a二本b"));

    // With a selection, the committed text replaces it.
    f.box->setSelection(0, 1);
    QInputMethodEvent over;
    over.setCommitString(QStringLiteral("あ"));
    QApplication::sendEvent(f.box, &over);
    QCOMPARE(f.box->toPlainText(), QStringLiteral("あ二本b"));
}

void TestReceiveBox::paintsTextAndSelection()
{
    Fixture f;
    QVERIFY(f.show());
    // Alpha is masked off, so only colours are compared.
    const auto colours = [&f] {
        const QImage image = f.box->viewport()->grab().toImage();
        QSet<QRgb> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                seen.insert(image.pixel(x, y) & 0xFFFFFF);
        return seen;
    };
    const QRgb base = f.box->palette().color(QPalette::Base).rgb() & 0xFFFFFF;
    const QRgb highlight = f.box->palette().color(QPalette::Active, QPalette::Highlight).rgb() & 0xFFFFFF;
    // Without focus no caret is drawn, so an empty box paints only Base.
    f.box->clearFocus();
    QCOMPARE(colours(), QSet<QRgb>{base}); // empty: only the background

    f.box->setPlainText(QStringLiteral("MMMM\nWWWW"));
    QSet<QRgb> seen = colours();
    QVERIFY(seen.size() > 1);
    QVERIFY(!seen.contains(highlight));
    f.box->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.box));
    // The selection shows in the active Highlight colour once the box has focus again.
    f.box->setSelection(0, 4);
    QVERIFY(colours().contains(highlight));
}

void TestReceiveBox::followsTheWindowsFontAndPalette()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("x"));
    const int small = f.box->cursorRect().height();
    QFont font = f.window.font();
    font.setPointSize(20);
    f.window.setFont(font);
    // The box takes the window's new font without being told, so the caret grows with the line
    // height.
    QVERIFY2(f.box->cursorRect().height() > small, "the box kept its old font");

    QPalette palette = f.window.palette();
    const QColor base(10, 200, 30);
    palette.setColor(QPalette::Base, base);
    f.window.setPalette(palette);
    const QImage image = f.box->viewport()->grab().toImage();
    // The bottom-right corner lies beyond the one character, so it shows the new Base colour.
    QCOMPARE(image.pixelColor(image.width() - 2, image.height() - 2), base);
}

void TestReceiveBox::contextMenu()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("some text"));
    f.box->setSelection(0, 4);
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    QStringList entries;
    QList<bool> enabled;
    // The menu runs its own event loop inside sendEvent; a zero timer runs inside that loop, reads
    // the entries, chooses the first and closes it.
    QTimer::singleShot(0, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                entries << a->text().remove(QLatin1Char('&'));
                enabled << a->isEnabled();
            }
            // Choose Cut.
            menu->actions().first()->trigger();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), f.box->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(f.box->viewport(), &event);
    QCOMPARE(entries, (QStringList{"Cut", "Copy", "Paste", "Delete", "Select All"}));
    // A selection and text on the clipboard enable every entry.
    QCOMPARE(enabled, (QList<bool>{true, true, true, true, true}));
    QCOMPARE(f.box->toPlainText(), QStringLiteral(" text"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("some"));
}

void TestReceiveBox::arrivingTextLeavesSelectionAndScrolledViewAlone()
{
    Fixture f;
    QVERIFY(f.show());
    QString all = lines(40);
    f.box->appendText(all);
    // The caret was at the end, so the view followed the new text to the end.
    QVERIFY(f.box->endVisible()); // the caret was at the end: the view followed

    // Scrolled back with the wheel, the caret still at the end: the caret moves on, the view stays.
    QWheelEvent up(QPointF(5, 5), f.box->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 240),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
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
    // Text appended after a selection reaching the end does not widen it.
    QCOMPARE(f.box->selectedText(), QStringLiteral("re"));
    play(f.box, {"Ctrl+C"});
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("re"));
    QCOMPARE(f.box->toPlainText(), all);
}

void TestReceiveBox::longLineShowsWholeAndWraps()
{
    Fixture f;
    QVERIFY(f.show());
    QString line;
    for (int i = 0; line.size() < 300000; ++i)
        line += QStringLiteral("%1 ").arg(i);
    // Arriving in reads of odd sizes, as a serial line delivers it.
    for (qsizetype at = 0; at < line.size(); at += 4093)
        f.box->appendText(line.mid(at, 4093));
    // No break arrives, so it all stays one line however many rows it wraps to.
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
        // Each Down must move forward, by fewer than 100 positions, and never move the caret's row
        // upwards.
        QVERIFY(f.box->cursorPosition() - before < 100);
        QVERIFY(f.box->cursorRect().y() >= was.y());
    }
    play(f.box, {"Ctrl+A", "Ctrl+C"});
    QCOMPARE(QGuiApplication::clipboard()->text(), line);
}

void TestReceiveBox::accessibleText()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QString::fromUtf16(u"ab\U0001F600\ncd"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(f.box);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().multiLine);
    QVERIFY(iface->state().editable);
    QAccessibleTextInterface *text = iface->textInterface();
    QVERIFY(text);
    // 2 + 2 (one surrogate pair) + 1 + 2 = 7 units, though the box holds 9 bytes.
    QCOMPARE(text->characterCount(), 7); // UTF-16 units
    QCOMPARE(text->text(0, 7), QString::fromUtf16(u"ab\U0001F600\ncd"));
    QCOMPARE(iface->text(QAccessible::Value), QString::fromUtf16(u"ab\U0001F600\ncd"));

    // Bytes 7 to 8 are "c"; in UTF-16 it is 5 to 6, and the caret at the selection's end is 6.
    f.box->setSelection(7, 8); // "c", in bytes
    QCOMPARE(text->cursorPosition(), 6);
    QCOMPARE(text->selectionCount(), 1);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 5);
    QCOMPARE(end, 6);
    text->setSelection(0, 0, 2);
    QCOMPARE(f.box->selectedText(), QStringLiteral("ab"));
    // UTF-16 offset 4 lies after the surrogate pair, which is byte 6 in the box.
    text->setCursorPosition(4);
    QCOMPARE(f.box->cursorPosition(), qint64(6)); // after the character beyond the BMP
    QCOMPARE(text->textAtOffset(1, QAccessible::LineBoundary, &start, &end), QString::fromUtf16(u"ab\U0001F600\n"));
    QCOMPARE(text->textAtOffset(5, QAccessible::CharBoundary, &start, &end), QStringLiteral("c"));
    QVERIFY(text->characterRect(0).isValid());
    QCOMPARE(text->offsetAtPoint(f.box->viewport()->mapToGlobal(f.at(1))), 1);

    QAccessibleEditableTextInterface *editable = iface->editableTextInterface();
    QVERIFY(editable);
    editable->insertText(0, QStringLiteral(">"));
    // After ">" is inserted the break is at UTF-16 unit 5, so 5 to 6 deletes just the break.
    editable->deleteText(5, 6); // the line break
    QCOMPARE(f.box->toPlainText(), QString::fromUtf16(u">ab\U0001F600cd"));
}

QTEST_MAIN(TestReceiveBox)
#include "test_receive_box.moc"
