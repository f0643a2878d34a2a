// What the user's keys, mouse, wheel, clipboard keys, context menu and input method do to the
// receive box (ReceiveBoxInput), through the widget as a user meets it.
#include "receive_box_fixture.h"

#include <QSignalSpy>

// Each private slot runs as one test function, in declaration order; keys() runs once per row that
// keys_data() adds, and every test builds its own Fixture, so no test depends on the text, caret
// or scroll left by another.
class TestReceiveBoxInput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void keys_data();
    void keys();
    void upAndDownKeepTheColumn();
    void clipboard();
    void pasteTurnsBreaksIntoLineBreaks();
    void mousePlacesCaretAndSelects();
    void wheelScrolls();
    void composition();
    void contextMenu();
    void dragPastTheEdgeKeepsScrolling();
    void replacingTheTextEndsAComposition();
};

void TestReceiveBoxInput::initTestCase()
{
    // Closing a fixture's window at the end of one test must not make the application quit before
    // the remaining tests run.
    QApplication::setQuitOnLastWindowClosed(false);
}

// Each row gives the starting text, the steps to play, and the text and caret expected afterwards;
// the caret is in bytes of UTF-8, and the expected texts show that a step beginning with "=" types
// the rest as text.
void TestReceiveBoxInput::keys_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("caret");
    QTest::newRow("typing") << QString() << QStringList{"=abc"} << "abc" << qint64(3);
    QTest::newRow("Backspace") << QString() << QStringList{"=abc", "Backspace"} << "ab"
                               << qint64(2);
    // The three characters take 3, 3 and 4 bytes, 10 in all; each Backspace removes one whole
    // character, first the emoji's four bytes and then 信, leaving 受 with the caret at byte 3.
    QTest::newRow("Backspace takes a whole character")
        << QString()
        << QStringList{QString::fromUtf16(u"=受信\U0001F600"), "Backspace", "Backspace"}
        << QStringLiteral("受") << qint64(3);
    QTest::newRow("Delete at the start")
        << "abc" << QStringList{"Ctrl+Home", "Delete"} << "bc" << qint64(0);
    QTest::newRow("Delete at the end does nothing")
        << "abc" << QStringList{"Ctrl+End", "Delete"} << "abc" << qint64(3);
    // Return and Enter each insert a single "\n", so "a\nb\n" is four bytes and the caret ends at
    // 4.
    QTest::newRow("Enter is a line break")
        << QString() << QStringList{"=a", "Return", "=b", "Enter"} << "a\nb\n"
        << qint64(4);
    QTest::newRow("Left and Right")
        << "ac" << QStringList{"Ctrl+End", "Left", "=b", "Right", "=d"} << "abcd" << qint64(4);
    QTest::newRow("Home and End") << "abc" << QStringList{"Home", "=x", "End", "=y"} << "xabcy"
                                  << qint64(5);
    // Down from offset 0 lands at 4, the start of "two"; End goes to 7, where "!" is typed, and
    // Home goes back to 4, where ">" is typed, leaving the caret at 5.
    QTest::newRow("Home and End stay in their line")
        << "one\ntwo\nthree" << QStringList{"Ctrl+Home", "Down", "End", "=!", "Home", "=>"}
        << "one\n>two!\nthree" << qint64(5);
    QTest::newRow("Shift+Left selects, typing replaces")
        << "abcd" << QStringList{"Ctrl+End", "Shift+Left", "Shift+Left", "=X"} << "abX"
        << qint64(3);
    // Left puts the caret at 3, and Shift+Ctrl+Home selects 0 to 3, so Delete leaves only "d".
    QTest::newRow("Shift+Ctrl+Home selects to the start")
        << "abcd" << QStringList{"Ctrl+End", "Left", "Shift+Ctrl+Home", "Delete"} << "d"
        << qint64(0);
    QTest::newRow("Ctrl+A, Backspace empties")
        << "abc\ndef" << QStringList{"Ctrl+A", "Backspace"} << "" << qint64(0);
    // After two Shift+Right the selection is 0 to 2; Left collapses it to its start, 0, so "_"
    // goes in front.
    QTest::newRow("Left on a selection goes to its start")
        << "abcd" << QStringList{"Ctrl+Home", "Shift+Right", "Shift+Right", "Left", "=_"} << "_abcd"
        << qint64(1);
    // Ctrl+Right from 0 stops at 4, the start of "two"; Ctrl+Left from the end, 14, stops at 9,
    // the start of "three", so the caret after "^" is 10.
    QTest::newRow("word by word") << "one two three" << QStringList{"Ctrl+Home", "Ctrl+Right", "=|",
                                                                    "Ctrl+End",  "Ctrl+Left",  "=^"}
                                  << "one |two ^three" << qint64(10);
}

void TestReceiveBoxInput::keys()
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
    // Every row ends with a plain caret, so any step that leaves a selection behind fails here
    // even when the text is right.
    QVERIFY(!f.box->hasSelection());
}

void TestReceiveBoxInput::upAndDownKeepTheColumn()
{
    Fixture f;
    QVERIFY(f.show());
    // Lines start at 0, 7 and 10, and the middle line has only two characters, so it cannot hold
    // column 5.
    f.box->setPlainText(QStringLiteral("abcdef\nab\nabcdef"));
    f.box->setSelection(5, 5);
    play(f.box, {"Down"});
    QCOMPARE(f.box->cursorPosition(), qint64(9)); // the end of the short line
    play(f.box, {"Down"});
    QCOMPARE(f.box->cursorPosition(), qint64(15)); // back in the column it came from
    play(f.box, {"Up", "Up"});
    QCOMPARE(f.box->cursorPosition(), qint64(5));
    // From 5, Shift+Down selects to 9, the end of the short line: "f", the line break and "ab".
    play(f.box, {"Shift+Down"});
    QCOMPARE(f.box->selectedText(), QStringLiteral("f\nab"));
}

void TestReceiveBoxInput::clipboard()
{
    Fixture f;
    QVERIFY(f.show());
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = QString::fromUtf16(u"受信 \U0001F600\t") + QString(20000, QLatin1Char('x'))
        + QStringLiteral("\nend\n");
    f.box->setPlainText(text);
    // A value differing from the text, so the comparison below fails if Ctrl+C leaves the
    // clipboard alone.
    clipboard->setText(QStringLiteral("sentinel"));
    play(f.box, {"Ctrl+A", "Ctrl+C"});
    QCOMPARE(clipboard->text(), text); // exactly what the box holds: no break added at a wrap

    // 受 and 信 take three bytes each, so offsets 0 to 6 cover exactly those two characters.
    f.box->setSelection(0, 6); // 受信
    play(f.box, {"Ctrl+X"});
    QCOMPARE(clipboard->text(), QStringLiteral("受信"));
    QVERIFY(f.box->toPlainText().startsWith(QStringLiteral(" \U0001F600")));
    play(f.box, {"Ctrl+End", "Ctrl+V"});
    QVERIFY(f.box->toPlainText().endsWith(QStringLiteral("end\n受信")));
    // After pasting at the end, the caret is expected after the pasted text, at the store's size.
    QCOMPARE(f.box->cursorPosition(), f.box->store().size());
}

void TestReceiveBoxInput::pasteTurnsBreaksIntoLineBreaks()
{
    Fixture f;
    QVERIFY(f.show());
    // CR LF, a lone CR and a lone LF each become a single "\n", giving four lines.
    QGuiApplication::clipboard()->setText(QStringLiteral("a\r\nb\rc\nd"));
    play(f.box, {"Ctrl+V"});
    QCOMPARE(f.box->toPlainText(), QStringLiteral("a\nb\nc\nd"));
    QCOMPARE(f.box->lineCount(), qint64(4));
}

void TestReceiveBoxInput::mousePlacesCaretAndSelects()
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
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier,
                      f.at(0) - QPoint(f.box->characterRect(0).width() / 2, 0));
    // The click at 18 set the anchor; the Shift+click in the left half of character 0 moves the
    // caret to 0, selecting from 0 to 18.
    QCOMPARE(f.box->selectedText(), QStringLiteral("first words here\ns"));
    // The press lands in the left half of character 6, the "w", and the release in the right half
    // of character 10, the "s", so the selection covers offsets 6 to 11.
    QTest::mousePress(view, Qt::LeftButton, {},
                      f.at(6) - QPoint(f.box->characterRect(6).width() / 2 - 1, 0));
    QTest::mouseMove(view, f.at(10) + QPoint(f.box->characterRect(10).width() / 2, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {},
                        f.at(10) + QPoint(f.box->characterRect(10).width() / 2, 0));
    QCOMPARE(f.box->selectedText(), QStringLiteral("words"));
    QTest::mouseClick(view, Qt::LeftButton, {}, f.at(20));
    // Offset 20 lies inside "second", offsets 17 to 23, so the double-click selects that whole
    // word.
    QTest::mouseDClick(view, Qt::LeftButton, {}, f.at(20));
    QCOMPARE(f.box->selectedText(), QStringLiteral("second"));
}

void TestReceiveBoxInput::wheelScrolls()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(lines(50));
    QWidget *view = f.box->viewport();
    // Sends one vertical wheel event straight to the viewport; 120 is one notch, and negative
    // values scroll towards the end.
    const auto wheel = [view](int delta) {
        QWheelEvent event(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    };
    // The expected positions assume each line of lines(50) is 11 bytes and takes one row, so three
    // rows scroll to 33.
    wheel(-120); // one notch towards the end: three rows
    QCOMPARE(f.box->firstVisiblePosition(), qint64(3 * 11));
    QCOMPARE(f.box->cursorPosition(), qint64(0)); // the caret stays
    // A hundred notches go far past the end; scrolling stops at the last full view.
    wheel(-120 * 100);
    QVERIFY(f.box->endVisible());
    const qint64 bottom = f.box->firstVisiblePosition();
    wheel(-120); // not past the end
    QCOMPARE(f.box->firstVisiblePosition(), bottom);
    wheel(120 * 100);
    QCOMPARE(f.box->firstVisiblePosition(), qint64(0));
    // A touchpad's small steps add up to rows.
    wheel(-20);
    QCOMPARE(f.box->firstVisiblePosition(), qint64(0));
    // With three rows a notch, a row needs 40 units; the first -20 scrolls nothing and the second
    // reaches 40, one row, offset 11.
    wheel(-20);
    QCOMPARE(f.box->firstVisiblePosition(), qint64(11));
    // The desktop's setting of rows per notch.
    const int lines = QApplication::wheelScrollLines();
    const auto restore = qScopeGuard([lines] { QApplication::setWheelScrollLines(lines); });
    QApplication::setWheelScrollLines(5);
    // From row 1, one notch of five rows reaches row 6, offset 66; then one notch back at one row
    // a notch reaches row 5, offset 55.
    wheel(-120);
    QCOMPARE(f.box->firstVisiblePosition(), qint64(6 * 11));
    QApplication::setWheelScrollLines(1);
    wheel(120);
    QCOMPARE(f.box->firstVisiblePosition(), qint64(5 * 11));
}

void TestReceiveBoxInput::composition()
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
    // The event's Cursor attribute puts the composing caret at 3, after all of "にほん", so the caret
    // rectangle moves right of where it was while the text stays "ab".
    QApplication::sendEvent(f.box, &composing);
    QCOMPARE(f.box->toPlainText(), QStringLiteral("ab"));
    QVERIFY(f.box->inputMethodQuery(Qt::ImCursorRectangle).toRect().x() > before.x());

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(f.box, &commit);
    QCOMPARE(f.box->toPlainText(), QStringLiteral("a日本b"));
    // The box counts in bytes: 1 for "a" plus 3 for each kanji makes 7, while the input method
    // query below counts UTF-16 units, 1 plus 2 makes 3.
    QCOMPARE(f.box->cursorPosition(), qint64(7));
    QCOMPARE(f.box->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("a日本b"));
    QCOMPARE(f.box->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
    // The rectangle the input method gets is the caret rectangle moved by the viewport's position,
    // in the box's own coordinates.
    QCOMPARE(f.box->inputMethodQuery(Qt::ImCursorRectangle).toRect().x(),
             f.box->cursorRect().translated(f.box->viewport()->pos()).x());

    // A commit that replaces the characters before the caret (a reconversion).
    QInputMethodEvent reconvert;
    // Start -2 and length 2 replace the two characters before the caret, "日本", with the committed
    // text.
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

void TestReceiveBoxInput::contextMenu()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("some text"));
    f.box->setSelection(0, 4);
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    // The menu is expected to be built for a four-character selection with "clip" on the
    // clipboard, so every entry but Undo and Redo is enabled; the checks below show that "Cut" was
    // then triggered.
    const QList<MenuEntry> entries = contextMenuOf(f.box, QStringLiteral("Cut"));
    QCOMPARE(entries,
             (QList<MenuEntry>{{"Undo", false},
                               {"Redo", false},
                               {"Cut", true},
                               {"Copy", true},
                               {"Paste", true},
                               {"Delete", true},
                               {"Select All", true}}));
    QCOMPARE(f.box->toPlainText(), QStringLiteral(" text"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("some"));
}

void TestReceiveBoxInput::dragPastTheEdgeKeepsScrolling()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(lines(60));
    QWidget *view = f.box->viewport();
    QTest::mousePress(view, Qt::LeftButton, {}, f.at(2));
    // Below the view: one move, then the button is held there.
    QMouseEvent move(QEvent::MouseMove, QPointF(20, view->height() + 10),
                     view->mapToGlobal(QPointF(20, view->height() + 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // Only this one move is sent; from here on the box has to keep scrolling by itself while the
    // button is held, and the QTRY checks below wait for that.
    QApplication::sendEvent(view, &move);
    const qint64 top = f.box->firstVisiblePosition();
    // At least three rows, 33 bytes, must scroll past while the button is held still below the
    // view.
    QTRY_VERIFY(f.box->firstVisiblePosition() >= top + 3 * 11);
    QVERIFY(f.box->cursorPosition() > f.box->firstVisiblePosition()); // the selection runs along
    QTRY_VERIFY(f.box->endVisible());
    QTRY_VERIFY(f.box->cursorPosition()
                >= f.box->rows().rowOf(f.box->store().size())); // on the last row
    // The selection still starts where the button was pressed, at offset 2, however far the drag
    // scrolled.
    QCOMPARE(f.box->anchorPosition(), qint64(2));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, view->height() + 10));
    // Above the view, back up to the start.
    QTest::mousePress(view, Qt::LeftButton, {}, f.at(f.box->firstVisiblePosition() + 1));
    QMouseEvent up(QEvent::MouseMove, QPointF(20, -10), view->mapToGlobal(QPointF(20, -10)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &up);
    QTRY_COMPARE(f.box->firstVisiblePosition(), qint64(0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, -10));
}

void TestReceiveBoxInput::replacingTheTextEndsAComposition()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("abc"));
    f.box->setSelection(3, 3);
    QInputMethodEvent composing(QStringLiteral("にほん"), {{QInputMethodEvent::Cursor, 3, 1, {}}});
    QApplication::sendEvent(f.box, &composing);
    // The caret rectangle sits after the composing text, right of character 3, which shows the
    // composition is live.
    QVERIFY(f.box->cursorRect().x() > f.box->characterRect(3).x());
    // The spy starts after the composition, so it counts only what replacing the text sends to the
    // input method.
    QSignalSpy moved(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged);
    f.box->setPlainText(QStringLiteral("new text"));
    // The composition is gone, and the input method heard of the new text and the caret.
    QCOMPARE(f.box->cursorRect().x(), f.box->characterRect(0).x());
    QVERIFY(moved.count() > 0);
    QCOMPARE(f.box->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("new text"));
    QCOMPARE(f.box->inputMethodQuery(Qt::ImCursorPosition).toInt(), 0);
    // A commit now lands in the new text, as typing.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(f.box, &commit);
    QCOMPARE(f.box->toPlainText(), QStringLiteral("日本new text"));
}

// Creates the QApplication the widget tests need and runs every slot of TestReceiveBoxInput.
QTEST_MAIN(TestReceiveBoxInput)
#include "test_receive_box_input.moc"
