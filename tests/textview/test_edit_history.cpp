// Undo and redo of the user's own edits (EditHistory) through the receive box: what each edit
// takes back, what is forgotten, and text arriving between the edits.
#include "receive_box_fixture.h"

#include <QSignalSpy>

// Drives the receive box through keys, clipboard, input-method commits and arriving text, then
// checks its text, selection and the Undo and Redo availability. Box positions are UTF-8 byte
// offsets, so "受" counts 3 bytes and "😀" counts 4.
class TestEditHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void undoAndRedo_data();
    void undoAndRedo();
    void undoBringsTheCaretIntoView();
    void undoKeepsTheLastSteps();
    void undoAndTheInputMethod();
    void largeEdits_data();
    void largeEdits();
    void contextMenuUndoAndRedo_data();
    void contextMenuUndoAndRedo();
};

void TestEditHistory::initTestCase()
{
    // Each test's Fixture destroys its window when the test ends. With this off, closing the last
    // window does not end the application between tests.
    QApplication::setQuitOnLastWindowClosed(false);
}

// Each row gives the starting text, the steps for run(), and then the expected text, anchor, caret
// and the availability of Undo and Redo. Anchor and caret are byte offsets, and the two are equal
// when nothing is selected.
void TestEditHistory::undoAndRedo_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("anchor");
    QTest::addColumn<qint64>("caret");
    QTest::addColumn<bool>("canUndo");
    QTest::addColumn<bool>("canRedo");
    // Redo is reached both by this sequence and by Ctrl+Y; rows use either.
    const QString redo = QStringLiteral("Ctrl+Shift+Z");

    // Each edit, undone: the text and the caret and selection it started from come back.
    QTest::newRow("typing, undone") << "xy" << QStringList{"Ctrl+End", "=abc", "Ctrl+Z"} << "xy"
                                    << qint64(2) << qint64(2) << false << true;
    QTest::newRow("typing, undone and redone")
        << "xy" << QStringList{"Ctrl+End", "=abc", "Ctrl+Z", redo} << "xyabc" << qint64(5)
        << qint64(5) << true << false;
    QTest::newRow("Ctrl+Y redoes too")
        << "xy" << QStringList{"Ctrl+End", "=abc", "Ctrl+Z", "Ctrl+Y"} << "xyabc" << qint64(5)
        << qint64(5) << true << false;
    // "=ab" leaves "xyab", then Home and "c" give "cxyab". Moving the caret splits the typing into
    // two steps, so one undo removes only "c" and leaves the caret where "c" went in. The "ab"
    // step is still undoable.
    QTest::newRow("typing after moving is a step of its own")
        << "xy" << QStringList{"Ctrl+End", "=ab", "Home", "=c", "Ctrl+Z"} << "xyab" << qint64(0)
        << qint64(0) << true << true;
    // Two undos take the text back to "xy". One redo restores "ab" with the caret after it, at 4.
    // The "c" step stays redoable.
    QTest::newRow("two steps undone, redone one by one")
        << "xy" << QStringList{"Ctrl+End", "=ab", "Home", "=c", "Ctrl+Z", "Ctrl+Z", redo} << "xyab"
        << qint64(4) << qint64(4) << true << true;
    QTest::newRow("Backspace") << "abc" << QStringList{"Ctrl+End", "Backspace", "Ctrl+Z"} << "abc"
                               << qint64(3) << qint64(3) << false << true;
    QTest::newRow("Backspace, redone")
        << "abc" << QStringList{"Ctrl+End", "Backspace", "Ctrl+Z", redo} << "ab" << qint64(2)
        << qint64(2) << true << false;
    // Backspace removes the whole 4-byte emoji. The undo brings it back with the caret after it: 3
    // + 4 = 7.
    QTest::newRow("Backspace of a character beyond the BMP")
        << QString::fromUtf16(u"受😀") << QStringList{"Ctrl+End", "Backspace", "Ctrl+Z"}
        << QString::fromUtf16(u"受😀") << qint64(7) << qint64(7) << false << true;
    QTest::newRow("Delete") << "abc" << QStringList{"Ctrl+Home", "Delete", "Ctrl+Z"} << "abc"
                            << qint64(0) << qint64(0) << false << true;
    QTest::newRow("Delete, redone") << "abc" << QStringList{"Ctrl+Home", "Delete", "Ctrl+Z", redo}
                                    << "bc" << qint64(0) << qint64(0) << true << false;
    // Right and two Shift+Right select bytes 1 to 3. The undo restores that selection with the
    // same anchor and caret, not just the text.
    QTest::newRow("Delete of a selection")
        << "abcd"
        << QStringList{"Ctrl+Home", "Right", "Shift+Right", "Shift+Right", "Delete", "Ctrl+Z"}
        << "abcd" << qint64(1) << qint64(3) << false << true;
    QTest::newRow("Enter") << "ab" << QStringList{"Ctrl+Home", "Right", "Return", "Ctrl+Z"} << "ab"
                           << qint64(1) << qint64(1) << false << true;
    QTest::newRow("Enter, redone")
        << "ab" << QStringList{"Ctrl+Home", "Right", "Return", "Ctrl+Z", redo} << "a\nb"
        << qint64(2) << qint64(2) << true << false;
    // "ab", Return and "cd" are three steps. Two undos leave "ab", with that typing still undoable
    // and the other two redoable.
    QTest::newRow("Enter is a step apart from the typing around it")
        << QString() << QStringList{"=ab", "Return", "=cd", "Ctrl+Z", "Ctrl+Z"} << "ab" << qint64(2)
        << qint64(2) << true << true;
    QTest::newRow("a typed selection replacement")
        << "abcd"
        << QStringList{"Ctrl+Home", "Right", "Shift+Right", "Shift+Right", "=XY", "Ctrl+Z"}
        << "abcd" << qint64(1) << qint64(3) << false << true;
    QTest::newRow("a typed selection replacement, redone")
        << "abcd"
        << QStringList{"Ctrl+Home", "Right", "Shift+Right", "Shift+Right", "=XY", "Ctrl+Z", redo}
        << "aXYd" << qint64(3) << qint64(3) << true << false;
    // The cut selection, anchor 0 and caret 2, comes back with the text.
    QTest::newRow("cut") << "abcd"
                         << QStringList{"Ctrl+Home", "Shift+Right", "Shift+Right", "Ctrl+X",
                                        "Ctrl+Z"}
                         << "abcd" << qint64(0) << qint64(2) << false << true;
    QTest::newRow("cut, redone") << "abcd" << QStringList{"Ctrl+Home", "Shift+Right", "Shift+Right",
                                                          "Ctrl+X",    "Ctrl+Z",      redo}
                                 << "cd" << qint64(0) << qint64(0) << true << false;
    // The clipboard holds a CRLF break. The redone row below shows it stored as a single '\n',
    // with the caret at 1 + 6 + 1 + 1 = 9.
    QTest::newRow("paste") << "ab"
                           << QStringList{"clip:受信\r\nx", "Ctrl+Home", "Right", "Ctrl+V",
                                          "Ctrl+Z"}
                           << "ab" << qint64(1) << qint64(1) << false << true;
    QTest::newRow("paste, redone")
        << "ab" << QStringList{"clip:受信\r\nx", "Ctrl+Home", "Right", "Ctrl+V", "Ctrl+Z", redo}
        << "a受信\nxb" << qint64(9) << qint64(9) << true << false;
    // Shift+Left from the end leaves anchor 4 and caret 3. The undo restores the selection in that
    // direction.
    QTest::newRow("paste over a selection")
        << "abcd" << QStringList{"clip:受信", "Ctrl+End", "Shift+Left", "Ctrl+V", "Ctrl+Z"}
        << "abcd" << qint64(4) << qint64(3) << false << true;
    // Select all over "abc\ndef" gives anchor 0 and caret 7, and the undo restores both.
    QTest::newRow("select all, Backspace")
        << "abc\ndef" << QStringList{"Ctrl+A", "Backspace", "Ctrl+Z"} << "abc\ndef" << qint64(0)
        << qint64(7) << false << true;
    QTest::newRow("an input-method commit")
        << "ab" << QStringList{"Ctrl+Home", "Right", "ime:日本", "Ctrl+Z"} << "ab" << qint64(1)
        << qint64(1) << false << true;
    // The committed "日本" is 6 bytes, so after the redo the caret is at 1 + 6 = 7.
    QTest::newRow("an input-method commit, redone")
        << "ab" << QStringList{"Ctrl+Home", "Right", "ime:日本", "Ctrl+Z", redo} << "a日本b"
        << qint64(7) << qint64(7) << true << false;
    QTest::newRow("nothing to undo") << "ab" << QStringList{"Ctrl+End", "Ctrl+Z"} << "ab"
                                     << qint64(2) << qint64(2) << false << false;
    // Redo and Ctrl+Y with nothing undone leave the text and caret as they are.
    QTest::newRow("nothing to redo") << "ab" << QStringList{"Ctrl+End", "=c", redo, "Ctrl+Y"}
                                     << "abc" << qint64(3) << qint64(3) << true << false;

    // What is forgotten.
    QTest::newRow("replacing the whole text forgets every edit")
        << "ab" << QStringList{"Ctrl+End", "=c", "Home", "Delete", "!new", "Ctrl+Z"} << "new"
        << qint64(0) << qint64(0) << false << false;
    // setPlainText clears the redo history as well as the undo history.
    QTest::newRow("replacing the whole text forgets what was undone")
        << "ab" << QStringList{"Ctrl+End", "=c", "Ctrl+Z", "!new", redo} << "new" << qint64(0)
        << qint64(0) << false << false;
    // Typing "c" after the undo drops the undone "ab", so the redo finds nothing.
    QTest::newRow("a new edit drops what was undone")
        << "" << QStringList{"=ab", "Ctrl+Z", "=c", redo} << "c" << qint64(1) << qint64(1) << true
        << false;
    // The second Backspace drops the undone first one, so Ctrl+Y does nothing. Ctrl+Z then undoes
    // the second Backspace, which can be redone.
    QTest::newRow("a new edit drops what was undone, also Backspace")
        << "abc" << QStringList{"Ctrl+End", "Backspace", "Ctrl+Z", "Backspace", "Ctrl+Y", "Ctrl+Z"}
        << "abc" << qint64(3) << qint64(3) << false << true;

    // Text that arrives is never undone, and whatever arrives after an edit, undoing the edit
    // takes back exactly what the user typed or removed.
    QTest::newRow("arrived text is no edit") << QString() << QStringList{"<rx", "Ctrl+Z"} << "rx"
                                             << qint64(2) << qint64(2) << false << false;
    // "rx:ab" becomes "rx:abXY" when "XY" arrives. The undo removes only "ab" at bytes 3 to 5 and
    // leaves the caret at 3.
    QTest::newRow("typing at the end, then text arrives")
        << "rx:" << QStringList{"Ctrl+End", "=ab", "<XY", "Ctrl+Z"} << "rx:XY" << qint64(3)
        << qint64(3) << false << true;
    // The redo puts "ab" back at byte 3, before the arrived "XY", and the caret ends after it at
    // 5.
    QTest::newRow("typing at the end, then text arrives, redone")
        << "rx:" << QStringList{"Ctrl+End", "=ab", "<XY", "Ctrl+Z", redo} << "rx:abXY" << qint64(5)
        << qint64(5) << true << false;
    // Backspace removed the "c" at byte 5. The undo reinserts it there, ahead of "XY", and the
    // caret ends at 6.
    QTest::newRow("Backspace at the end, then text arrives")
        << "rx:abc" << QStringList{"Ctrl+End", "Backspace", "<XY", "Ctrl+Z"} << "rx:abcXY"
        << qint64(6) << qint64(6) << false << true;
    // The cut took "cd" from bytes 2 to 4. The undo reinserts it before "XY" and selects it again,
    // with anchor 4 and caret 2.
    QTest::newRow("cut at the end, then text arrives")
        << "abcd" << QStringList{"Ctrl+End", "Shift+Left", "Shift+Left", "Ctrl+X", "<XY", "Ctrl+Z"}
        << "abcdXY" << qint64(4) << qint64(2) << false << true;
    QTest::newRow("paste at the end, then text arrives")
        << "ab" << QStringList{"clip:cd", "Ctrl+End", "Ctrl+V", "<受信", "Ctrl+Z"} << "ab受信"
        << qint64(2) << qint64(2) << false << true;
    // The arrival makes "ab\n\nXY\n". The undo removes only the typed break at byte 2.
    QTest::newRow("Enter at the end, then a line arrives")
        << "ab" << QStringList{"Ctrl+End", "Return", "<\nXY\n", "Ctrl+Z"} << "ab\nXY\n"
        << qint64(2) << qint64(2) << false << true;
    // "aZbc" gets "XY" appended. The undo removes the "Z" at byte 1 wherever the end has moved to.
    QTest::newRow("typing in the middle, then text arrives")
        << "abc" << QStringList{"Ctrl+Home", "Right", "=Z", "<XY", "Ctrl+Z"} << "abcXY" << qint64(1)
        << qint64(1) << false << true;
    QTest::newRow("Delete in the middle, then text arrives")
        << "abc" << QStringList{"Ctrl+Home", "Right", "Delete", "<XY", "Ctrl+Z"} << "abcXY"
        << qint64(1) << qint64(1) << false << true;
    // The arrival between the two typings splits them into separate steps. The undo removes only
    // "cd" and leaves the caret at 4.
    QTest::newRow("typed at the end on both sides of arrived text")
        << QString() << QStringList{"=ab", "<XY", "=cd", "Ctrl+Z"} << "abXY" << qint64(4)
        << qint64(4) << true << true;
    // The second undo removes "ab" from the start, which leaves only the arrived text and the
    // caret at 0.
    QTest::newRow("typed at the end on both sides of arrived text, both undone")
        << QString() << QStringList{"=ab", "<XY", "=cd", "Ctrl+Z", "Ctrl+Z"} << "XY" << qint64(0)
        << qint64(0) << false << true;
    // Redo puts "ab" back at 0, and Ctrl+Y then puts "cd" after "XY", giving caret 6.
    QTest::newRow("typed on both sides of arrived text, both undone and redone")
        << QString() << QStringList{"=ab", "<XY", "=cd", "Ctrl+Z", "Ctrl+Z", redo, "Ctrl+Y"}
        << "abXYcd" << qint64(6) << qint64(6) << true << false;
    // The arrival moved the caret to 4, and two Lefts bring it to 2, between "ab" and "XY". The
    // "c" typed there is its own step, so two undos remove "c" and then "ab".
    QTest::newRow("typed again between own text and arrived text")
        << QString() << QStringList{"=ab", "<XY", "Left", "Left", "=c", "Ctrl+Z", "Ctrl+Z"} << "XY"
        << qint64(0) << qint64(0) << false << true;
    // The undo leaves "rx:", then "XY" arrives. The redo still puts "ab" at byte 3, before "XY".
    QTest::newRow("text arriving between undo and redo")
        << "rx:" << QStringList{"Ctrl+End", "=ab", "Ctrl+Z", "<XY", redo} << "rx:abXY" << qint64(5)
        << qint64(5) << true << false;
    // After the redo and a further arrival "Z", the undo again removes only the typed "ab".
    QTest::newRow("text arriving between undo and redo, undone again")
        << "rx:" << QStringList{"Ctrl+End", "=ab", "Ctrl+Z", "<XY", redo, "<Z", "Ctrl+Z"}
        << "rx:XYZ" << qint64(3) << qint64(3) << false << true;
}

void TestEditHistory::undoAndRedo()
{
    QFETCH(QString, start);
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(qint64, anchor);
    QFETCH(qint64, caret);
    QFETCH(bool, canUndo);
    QFETCH(bool, canRedo);
    Fixture f;
    QVERIFY(f.show());
    // The start text goes in by setPlainText, which forgets history, so it is never an undo step
    // of its own.
    f.box->setPlainText(start);
    run(f.box, steps);
    QCOMPARE(f.box->toPlainText(), text);
    QCOMPARE(f.box->anchorPosition(), anchor);
    QCOMPARE(f.box->cursorPosition(), caret);
    QCOMPARE(f.box->isUndoAvailable(), canUndo);
    QCOMPARE(f.box->isRedoAvailable(), canRedo);
    // lineCount counts logical lines, one more than the number of '\n'. For example, "ab\nXY\n"
    // counts 3.
    QCOMPARE(f.box->lineCount(), qint64(text.count(QLatin1Char('\n')) + 1));
    // After every sequence, undo and redo must leave the caret inside the viewport.
    QVERIFY(f.box->viewport()->rect().contains(f.box->cursorRect()));
}

// lines(100) makes 100 rows of 11 bytes, which is more than the box shows. The edit is at the top
// and the caret is then taken to the bottom, so undo and redo must scroll back to the edit.
void TestEditHistory::undoBringsTheCaretIntoView()
{
    Fixture f;
    QVERIFY(f.show());
    const QString text = lines(100);
    f.box->setPlainText(text);
    // The caret starts at 0, so "x" goes in at the start and Ctrl+End scrolls away from it.
    play(f.box, {"=x", "Ctrl+End"});
    QVERIFY(f.box->firstVisiblePosition() > 0);
    play(f.box, {"Ctrl+Z"});
    QCOMPARE(f.box->toPlainText(), text);
    QCOMPARE(f.box->cursorPosition(), qint64(0));
    QCOMPARE(f.box->firstVisiblePosition(), qint64(0));
    // The redo puts "x" back at 0 with the caret after it at 1, scrolling the top back into view.
    play(f.box, {"Ctrl+End", "Ctrl+Shift+Z"});
    QCOMPARE(f.box->cursorPosition(), qint64(1));
    QCOMPARE(f.box->firstVisiblePosition(), qint64(0));
    QVERIFY(f.box->viewport()->rect().contains(f.box->cursorRect()));
}

// UndoSteps + 5 single-character steps are made. Only the last UndoSteps of them are kept, so
// undoing all the kept ones still leaves 5 "x".
void TestEditHistory::undoKeepsTheLastSteps()
{
    Fixture f;
    QVERIFY(f.show());
    // Each character typed at the start after Home: a step of its own.
    for (qsizetype i = 0; i < ReceiveBox::UndoSteps + 5; ++i)
        play(f.box, {"Home", "=x"});
    qsizetype undone = 0;
    // The loop stops at UndoSteps + 1 undos at most, so a history longer than UndoSteps fails the
    // compare below instead of looping on.
    while (f.box->isUndoAvailable() && undone <= ReceiveBox::UndoSteps) {
        play(f.box, {"Ctrl+Z"});
        ++undone;
    }
    QCOMPARE(undone, ReceiveBox::UndoSteps);
    QCOMPARE(f.box->toPlainText(), QStringLiteral("xxxxx"));
    play(f.box, {"Ctrl+Y"});
    QCOMPARE(f.box->toPlainText(), QStringLiteral("xxxxxx"));
}

// A composition is open at the caret when the user undoes the typed "cd". The undo must end the
// composition and tell the input method where the caret now is.
void TestEditHistory::undoAndTheInputMethod()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("ab"));
    play(f.box, {"Ctrl+End", "=cd"});
    // The preedit shows "にほん" with the input-method cursor after its third character, which draws
    // the caret to the right of the box's caret position.
    QInputMethodEvent composing(QStringLiteral("にほん"), {{QInputMethodEvent::Cursor, 3, 1, {}}});
    QApplication::sendEvent(f.box, &composing);
    QVERIFY(f.box->cursorRect().x() > f.box->characterRect(f.box->cursorPosition()).x());
    // The spy is created after the composition starts, so it counts only the signals caused by the
    // undo and the redo.
    QSignalSpy moved(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged);
    play(f.box, {"Ctrl+Z"});
    QCOMPARE(f.box->toPlainText(), QStringLiteral("ab"));
    // The composition ended, and the input method heard of the caret's new place.
    QCOMPARE(f.box->cursorRect().x(), f.box->characterRect(2).x());
    QVERIFY(moved.count() > 0);
    QCOMPARE(f.box->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("ab"));
    QCOMPARE(f.box->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    moved.clear();
    // The redo restores "abcd", and the input method's caret position moves to 4, after it.
    play(f.box, {"Ctrl+Y"});
    QVERIFY(moved.count() > 0);
    QCOMPARE(f.box->inputMethodQuery(Qt::ImCursorPosition).toInt(), 4);
}

// With size bytes of 'a', typing "b" at 0 is a 1-byte step. Ctrl+A and Delete then remove size + 1
// bytes.
void TestEditHistory::largeEdits_data()
{
    // The text typed over with "b" at its start, then all of it deleted: the deletion takes
    // (size + 1) bytes.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("deletionUndoable");
    // The deletion needs exactly UndoBytes bytes, so it is kept only by dropping the older "b"
    // step.
    QTest::newRow("fits; the older step gives way") << ReceiveBox::UndoBytes - 1 << true;
    // The deletion would need UndoBytes + 1 bytes, so it is not remembered, and the "b" step is
    // dropped too.
    QTest::newRow("too large: cannot be undone, the older step is forgotten")
        << ReceiveBox::UndoBytes << false;
}

// In both rows the box ends empty after the deletion. The rows differ only in whether the deletion
// can be undone to bring back size + 1 bytes.
void TestEditHistory::largeEdits()
{
    QFETCH(qint64, size);
    QFETCH(bool, deletionUndoable);
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QString(size, QLatin1Char('a')));
    // setPlainText leaves the caret at 0, so "b" goes in at the start of the text.
    play(f.box, {"=b", "Ctrl+A", "Delete"});
    QCOMPARE(f.box->store().size(), qint64(0));
    QCOMPARE(f.box->isUndoAvailable(), deletionUndoable);
    play(f.box, {"Ctrl+Z"});
    QCOMPARE(f.box->store().size(), deletionUndoable ? size + 1 : 0);
    QCOMPARE(f.box->isUndoAvailable(), false); // the typed "b" is not remembered in either case
    QCOMPARE(f.box->isRedoAvailable(), deletionUndoable);
    // Edits after it are remembered as ever.
    play(f.box, {"Ctrl+Home", "=c", "Ctrl+Z"});
    // The "c" step is undone normally, leaving the store as it was before it.
    QCOMPARE(f.box->store().size(), deletionUndoable ? size + 1 : 0);
}

// Each row gives the steps, whether the Undo and Redo entries should be enabled, the entry to
// choose (empty chooses none), and the text afterwards.
void TestEditHistory::contextMenuUndoAndRedo_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("undo");
    QTest::addColumn<bool>("redo");
    QTest::addColumn<QString>("choose");
    QTest::addColumn<QString>("text");
    QTest::newRow("no edit yet") << QStringList{"!ab"} << false << false << QString() << "ab";
    QTest::newRow("after typing") << QStringList{"!ab", "Ctrl+End", "=c"} << true << false
                                  << QString() << "abc";
    QTest::newRow("Undo chosen") << QStringList{"!ab", "Ctrl+End", "=c"} << true << false << "Undo"
                                 << "ab";
    QTest::newRow("after an undo")
        << QStringList{"!ab", "Ctrl+End", "=c", "Ctrl+Z"} << false << true << QString() << "ab";
    QTest::newRow("Redo chosen") << QStringList{"!ab", "Ctrl+End", "=c", "Ctrl+Z"} << false << true
                                 << "Redo"
                                 << "abc";
    QTest::newRow("after arrived text only")
        << QStringList{"<ab"} << false << false << QString() << "ab";
    QTest::newRow("after the whole text was replaced")
        << QStringList{"=c", "Ctrl+Z", "!ab"} << false << false << QString() << "ab";
}

// contextMenuOf notes the entries before it triggers the chosen one. So undo and redo describe the
// state before the choice, while text is the state after it.
void TestEditHistory::contextMenuUndoAndRedo()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, undo);
    QFETCH(bool, redo);
    QFETCH(QString, choose);
    QFETCH(QString, text);
    Fixture f;
    QVERIFY(f.show());
    run(f.box, steps);
    const QList<MenuEntry> entries = contextMenuOf(f.box, choose);
    // An empty list means the menu never opened. More than two entries means the menu also holds
    // something besides Undo and Redo.
    QVERIFY(entries.size() > 2);
    // Undo and Redo come first, as in Qt's own text boxes.
    QCOMPARE(entries.at(0), (MenuEntry{"Undo", undo}));
    QCOMPARE(entries.at(1), (MenuEntry{"Redo", redo}));
    QCOMPARE(f.box->toPlainText(), text);
}

QTEST_MAIN(TestEditHistory)
#include "test_edit_history.moc"
