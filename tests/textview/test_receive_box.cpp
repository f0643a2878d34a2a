// The receive box as a user meets it: keys, mouse, wheel, clipboard, input-method composition,
// painting, the accessibility interface, and text arriving while the user works in it.
#include "textview/receive_box.h"
#include "textview/receive_box_accessible.h"
#include "textview/text_viewport.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QInputMethodEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QTextBoundaryFinder>

namespace {

// A ReceiveBox of the receive box's size in a shown window, with the focus.
struct Fixture
{
    // The window owns the box as its child, so the box is deleted with the window when the Fixture
    // goes out of scope.
    QWidget window;
    ReceiveBox *box = new ReceiveBox(&window);

    // A fixed 9-point font and fixed geometry keep row heights and wrapping the same in every
    // test.
    Fixture()
    {
        QFont font = window.font();
        font.setPointSize(9);
        window.setFont(font);
        window.resize(320, 120);
        box->setGeometry(32, 16, 249, 57);
    }
    // Returns false instead of failing, so callers wrap it in QVERIFY. The focus is set only once
    // the window is active, and the wait ensures later key and input-method events reach a box
    // that has the focus.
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
        // A step starting with '=' types each character after the '=' as a separate key press.
        if (step.startsWith(QLatin1Char('='))) {
            // One key press per character, each carrying its text (any script).
            for (const char32_t c : step.mid(1).toUcs4()) {
                // Key_unknown makes the box go by the event's text. fromUcs4 yields two UTF-16
                // units for a character beyond the BMP, so it still arrives as one press.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&c, 1));
                QApplication::sendEvent(target, &press);
            }
            continue;
        }
        // Only the first key combination of the parsed sequence is clicked.
        const QKeyCombination key = QKeySequence::fromString(step)[0];
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }
}

// As play(), and besides: "<text" arrives (appendText), "!text" replaces the whole text
// (setPlainText), "clip:text" puts text on the clipboard, "ime:text" commits text from an input
// method.
void run(ReceiveBox *box, const QStringList &steps)
{
    // The prefixes are checked in order, and anything unmatched, including '=' steps, goes to
    // play(). mid(5) and mid(4) skip "clip:" and "ime:".
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1Char('<'))) {
            box->appendText(step.mid(1));
        } else if (step.startsWith(QLatin1Char('!'))) {
            box->setPlainText(step.mid(1));
        } else if (step.startsWith(QLatin1String("clip:"))) {
            QGuiApplication::clipboard()->setText(step.mid(5));
        } else if (step.startsWith(QLatin1String("ime:"))) {
            // The event carries only a commit string, with no preedit, as an input method sends
            // when it finishes a composition.
            QInputMethodEvent commit;
            commit.setCommitString(step.mid(4));
            QApplication::sendEvent(box, &commit);
        } else {
            play(box, {step});
        }
    }
}

// The defaulted == compares both text and enabled state, which QCOMPARE uses together with the
// toString specialisation below.
struct MenuEntry
{
    QString text;
    bool enabled = false;
    bool operator==(const MenuEntry &) const = default;
};

// Opens the box's context menu, notes its entries (without separators and '&') and chooses the
// one named `choose`, if any.
QList<MenuEntry> contextMenuOf(ReceiveBox *box, const QString &choose = QString())
{
    QList<MenuEntry> entries;
    // The zero timer fires only while an event loop runs inside sendEvent below, that is, while
    // the menu is open. The lambda captures entries by reference, so it must run before the
    // function returns, or entries stays empty.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // If no popup is active when the timer fires, nothing is noted and an empty list is
        // returned.
        if (!menu)
            return;
        QAction *chosen = nullptr;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            // Removing '&' strips mnemonic markers, so "&Undo" is noted as "Undo" and can be
            // matched against choose.
            entries.append({a->text().remove(QLatin1Char('&')), a->isEnabled()});
            if (entries.last().text == choose)
                chosen = a;
        }
        // Triggering waits until every entry is noted, so the recorded enabled states are from
        // before the chosen action ran.
        if (chosen)
            chosen->trigger();
        menu->close();
    });
    // Both the local and the global position are given for viewport point (5, 5), so the menu
    // opens there.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), box->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(box->viewport(), &event);
    return entries;
}

} // namespace

// Lets a failing QCOMPARE print a MenuEntry as its text followed by "(enabled)" or "(disabled)".
// QTest frees the returned string with delete[], hence qstrdup.
QT_BEGIN_NAMESPACE
namespace QTest {
template<>
char *toString(const MenuEntry &entry)
{
    return qstrdup(qPrintable(entry.text + (entry.enabled ? QStringLiteral(" (enabled)") : QStringLiteral(" (disabled)"))));
}
} // namespace QTest
QT_END_NAMESPACE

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
    void undoAndRedo_data();
    void undoAndRedo();
    void undoBringsTheCaretIntoView();
    void undoKeepsTheLastSteps();
    void undoAndTheInputMethod();
    void largeEdits_data();
    void largeEdits();
    void contextMenuUndoAndRedo_data();
    void contextMenuUndoAndRedo();
    void arrivingTextLeavesSelectionAndScrolledViewAlone();
    void longLineShowsWholeAndWraps();
    void accessibleText();
    void accessibleLinesAreRows();
    void accessibleWordsAndSentences_data();
    void accessibleWordsAndSentences();
    void accessibleSegmentsOfALongRun();
    void accessibleNotifications();
    void arrivalRepaintsOnlyWhatChanged_data();
    void arrivalRepaintsOnlyWhatChanged();
    void dragPastTheEdgeKeepsScrolling();
    void replacingTheTextEndsAComposition();
};

void TestReceiveBox::initTestCase()
{
    // Each test's window is destroyed at its end. This keeps that from quitting the application
    // before the next test.
    QApplication::setQuitOnLastWindowClosed(false);
}

// Each row gives a starting text, the key steps, and the expected text and caret as a byte offset;
// every row must end with no selection.
void TestReceiveBox::keys_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("caret");
    QTest::newRow("typing") << QString() << QStringList{"=abc"} << "abc" << qint64(3);
    QTest::newRow("Backspace") << QString() << QStringList{"=abc", "Backspace"} << "ab" << qint64(2);
    // "受信😀" is 3 + 3 + 4 bytes. The first Backspace removes the whole emoji and the second removes
    // "信", leaving the caret at 3.
    QTest::newRow("Backspace takes a whole character")
        << QString() << QStringList{QString::fromUtf16(u"=受信\U0001F600"), "Backspace", "Backspace"}
        << QStringLiteral("受") << qint64(3);
    QTest::newRow("Delete at the start") << "abc" << QStringList{"Ctrl+Home", "Delete"} << "bc" << qint64(0);
    QTest::newRow("Delete at the end does nothing") << "abc" << QStringList{"Ctrl+End", "Delete"} << "abc" << qint64(3);
    // Return and the keypad's Enter both insert '\n', giving "a\nb\n" with the caret at 4.
    QTest::newRow("Enter is a line break") << QString() << QStringList{"=a", "Return", "=b", "Enter"} << "a\nb\n" << qint64(4);
    QTest::newRow("Left and Right") << "ac" << QStringList{"Ctrl+End", "Left", "=b", "Right", "=d"} << "abcd" << qint64(4);
    QTest::newRow("Home and End") << "abc" << QStringList{"Home", "=x", "End", "=y"} << "xabcy" << qint64(5);
    // Down from 0 reaches 4, the start of "two", and End reaches 7. After "!" goes in, Home
    // returns to 4, and ">" leaves the caret at 5.
    QTest::newRow("Home and End stay in their line")
        << "one\ntwo\nthree" << QStringList{"Ctrl+Home", "Down", "End", "=!", "Home", "=>"} << "one\n>two!\nthree"
        << qint64(5);
    QTest::newRow("Shift+Left selects, typing replaces")
        << "abcd" << QStringList{"Ctrl+End", "Shift+Left", "Shift+Left", "=X"} << "abX" << qint64(3);
    // Left puts the caret at 3, and Shift+Ctrl+Home selects bytes 0 to 3, so Delete leaves only
    // "d".
    QTest::newRow("Shift+Ctrl+Home selects to the start")
        << "abcd" << QStringList{"Ctrl+End", "Left", "Shift+Ctrl+Home", "Delete"} << "d" << qint64(0);
    QTest::newRow("Ctrl+A, Backspace empties") << "abc\ndef" << QStringList{"Ctrl+A", "Backspace"} << "" << qint64(0);
    // With bytes 0 to 2 selected, Left collapses to 0, the selection's start, instead of moving
    // one character left of the caret.
    QTest::newRow("Left on a selection goes to its start")
        << "abcd" << QStringList{"Ctrl+Home", "Shift+Right", "Shift+Right", "Left", "=_"} << "_abcd" << qint64(1);
    // Ctrl+Right from 0 stops at 4, the start of "two". After "|" goes in, Ctrl+Left from the end
    // stops at 9, the start of "three", and "^" leaves the caret at 10.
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
    QVERIFY(!f.box->hasSelection());
}

// Lines start at 0, 7 and 10, and the caret starts in column 5. Down reaches only the end of "ab",
// at 9. The next Down returns to column 5, at 10 + 5 = 15, so the column is remembered across the
// short line.
void TestReceiveBox::upAndDownKeepTheColumn()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("abcdef\nab\nabcdef"));
    f.box->setSelection(5, 5);
    play(f.box, {"Down"});
    QCOMPARE(f.box->cursorPosition(), qint64(9)); // the end of the short line
    play(f.box, {"Down"});
    QCOMPARE(f.box->cursorPosition(), qint64(15)); // back in the column it came from
    play(f.box, {"Up", "Up"});
    QCOMPARE(f.box->cursorPosition(), qint64(5));
    play(f.box, {"Shift+Down"});
    // Shift+Down from 5 selects up to 9, which is "f", the break and "ab".
    QCOMPARE(f.box->selectedText(), QStringLiteral("f\nab"));
}

// The text is 100 lines of 11 bytes, 1099 bytes in all, far more than the 57-pixel box shows.
void TestReceiveBox::pagesAndEnds()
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
    // Each line is 11 bytes and the caret started at 0, so PgDown must land at a multiple of 11.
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
    // The text mixes CJK, an emoji, a tab and a 20000-character run that wraps over many rows,
    // ending in a short line and a final break.
    const QString text = QString::fromUtf16(u"受信 \U0001F600\t") + QString(20000, QLatin1Char('x')) + QStringLiteral("\nend\n");
    f.box->setPlainText(text);
    // The sentinel makes a copy that does nothing fail the compare, instead of matching something
    // already on the clipboard.
    clipboard->setText(QStringLiteral("sentinel"));
    play(f.box, {"Ctrl+A", "Ctrl+C"});
    QCOMPARE(clipboard->text(), text); // exactly what the box holds: no break added at a wrap

    // Bytes 0 to 6 are the two 3-byte CJK characters.
    f.box->setSelection(0, 6); // 受信
    play(f.box, {"Ctrl+X"});
    QCOMPARE(clipboard->text(), QStringLiteral("受信"));
    QVERIFY(f.box->toPlainText().startsWith(QStringLiteral(" \U0001F600")));
    play(f.box, {"Ctrl+End", "Ctrl+V"});
    QVERIFY(f.box->toPlainText().endsWith(QStringLiteral("end\n受信")));
    // The paste ends with the caret at the end of the text; store().size() is in bytes, like the
    // caret.
    QCOMPARE(f.box->cursorPosition(), f.box->store().size());
}

void TestReceiveBox::pasteTurnsBreaksIntoLineBreaks()
{
    Fixture f;
    QVERIFY(f.show());
    // A CRLF, a lone CR and a lone LF must each become a single '\n', which makes four lines.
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
    // topRight() is the last pixel column inside the character, so the click falls in its right
    // half and the caret goes after it, at 18.
    QTest::mouseClick(view, Qt::LeftButton, {}, s.topRight() + QPoint(0, s.height() / 2));
    QCOMPARE(f.box->cursorPosition(), qint64(18));
    QVERIFY(!f.box->hasSelection());
    // Shift+click extends, a drag selects, a double-click selects a word.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, f.at(0) - QPoint(f.box->characterRect(0).width() / 2, 0));
    QCOMPARE(f.box->selectedText(), QStringLiteral("first words here\ns"));
    // One pixel inside the left edge of offset 6, the "w" of "words", so the press maps to 6. The
    // release at the right edge of offset 10 maps to 11, so the drag covers bytes 6 to 11.
    QTest::mousePress(view, Qt::LeftButton, {}, f.at(6) - QPoint(f.box->characterRect(6).width() / 2 - 1, 0));
    QTest::mouseMove(view, f.at(10) + QPoint(f.box->characterRect(10).width() / 2, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, f.at(10) + QPoint(f.box->characterRect(10).width() / 2, 0));
    QCOMPARE(f.box->selectedText(), QStringLiteral("words"));
    // Offset 20 is inside "second". A click followed by a double-click there selects that whole
    // word.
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
    // The pixel delta is left null, so only the angle delta carries the step, at 120 per wheel
    // notch.
    const auto wheel = [view](int delta) {
        QWheelEvent event(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    };
    wheel(-120); // one notch towards the end: three rows
    // Scrolling is checked through the first visible byte, and since every line is 11 bytes, row k
    // starts at 11 * k.
    QCOMPARE(f.box->firstVisiblePosition(), qint64(3 * 11));
    QCOMPARE(f.box->cursorPosition(), qint64(0)); // the caret stays
    // A hundred notches is far past the end, so the view stops with the end visible.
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
    wheel(-20);
    QCOMPARE(f.box->firstVisiblePosition(), qint64(11));
    // The desktop's setting of rows per notch.
    const int lines = QApplication::wheelScrollLines();
    // The scope guard restores the application-wide setting even when a QCOMPARE below returns
    // early.
    const auto restore = qScopeGuard([lines] { QApplication::setWheelScrollLines(lines); });
    QApplication::setWheelScrollLines(5);
    wheel(-120);
    // The view was at row 1, and five rows a notch takes it to row 6.
    QCOMPARE(f.box->firstVisiblePosition(), qint64(6 * 11));
    QApplication::setWheelScrollLines(1);
    wheel(120);
    // At one row a notch, one notch up takes row 6 back to row 5.
    QCOMPARE(f.box->firstVisiblePosition(), qint64(5 * 11));
}

void TestReceiveBox::composition()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("ab"));
    f.box->setSelection(1, 1);
    // ImCursorPosition is in UTF-16 units of the surrounding text, which for the ASCII "ab"
    // matches the byte offset 1.
    QCOMPARE(f.box->inputMethodQuery(Qt::ImEnabled).toBool(), true);
    QCOMPARE(f.box->inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
    const QRect before = f.box->inputMethodQuery(Qt::ImCursorRectangle).toRect();

    // Composing shows the text being composed at the caret but does not put it in the box.
    QInputMethodEvent composing(QStringLiteral("にほん"), {{QInputMethodEvent::Cursor, 3, 1, {}}});
    QApplication::sendEvent(f.box, &composing);
    QCOMPARE(f.box->toPlainText(), QStringLiteral("ab"));
    QVERIFY(f.box->inputMethodQuery(Qt::ImCursorRectangle).toRect().x() > before.x());

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(f.box, &commit);
    QCOMPARE(f.box->toPlainText(), QStringLiteral("a日本b"));
    // The box's caret is a byte offset, 1 + 6 = 7, while the input method below sees UTF-16 units,
    // 1 + 2 = 3.
    QCOMPARE(f.box->cursorPosition(), qint64(7));
    QCOMPARE(f.box->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("a日本b"));
    QCOMPARE(f.box->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
    // ImCursorRectangle is in the box's coordinates, so it equals cursorRect(), which is in
    // viewport coordinates, moved by the viewport's position.
    QCOMPARE(f.box->inputMethodQuery(Qt::ImCursorRectangle).toRect().x(),
             f.box->cursorRect().translated(f.box->viewport()->pos()).x());

    // A commit that replaces the characters before the caret (a reconversion).
    QInputMethodEvent reconvert;
    // Replacement start -2 and length 2 cover the two UTF-16 units just before the caret, the two
    // characters just committed.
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
    // Grabs the viewport and collects its distinct RGB values, with alpha masked off.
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
    // Without the focus no caret is drawn, so the empty box must show nothing but its Base colour.
    f.box->clearFocus();
    QCOMPARE(colours(), QSet<QRgb>{base}); // empty: only the background

    f.box->setPlainText(QStringLiteral("MMMM\nWWWW"));
    QSet<QRgb> seen = colours();
    // Antialiased text can add several colours, so the check only asks for more than the
    // background.
    QVERIFY(seen.size() > 1);
    QVERIFY(!seen.contains(highlight));
    // The selection is checked with the focus back on the box, against the Active group's
    // Highlight taken above.
    f.box->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.box));
    f.box->setSelection(0, 4);
    QVERIFY(colours().contains(highlight));
}

void TestReceiveBox::followsTheWindowsFontAndPalette()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("x"));
    // The caret's height tracks the font, so it shows whether the window's new font reached the
    // box.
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
    // The pixel two in from the viewport's bottom-right corner lies past the short text, so it
    // shows the background in the window's new Base colour.
    QCOMPARE(image.pixelColor(image.width() - 2, image.height() - 2), base);
}

void TestReceiveBox::contextMenu()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("some text"));
    f.box->setSelection(0, 4);
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    // Cut is chosen after the entries are noted. setPlainText leaves nothing to undo or redo, the
    // selection "some" enables Cut, Copy and Delete, and the clipboard's text enables Paste.
    const QList<MenuEntry> entries = contextMenuOf(f.box, QStringLiteral("Cut"));
    QCOMPARE(entries, (QList<MenuEntry>{{"Undo", false}, {"Redo", false}, {"Cut", true}, {"Copy", true},
                                        {"Paste", true}, {"Delete", true}, {"Select All", true}}));
    QCOMPARE(f.box->toPlainText(), QStringLiteral(" text"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("some"));
}

// Positions in these rows are UTF-8 byte offsets. Anchor and caret differ only where a selection
// is expected to come back.
void TestReceiveBox::undoAndRedo_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("anchor");
    QTest::addColumn<qint64>("caret");
    QTest::addColumn<bool>("canUndo");
    QTest::addColumn<bool>("canRedo");
    // Ctrl+Y also redoes; rows use both forms.
    const QString redo = QStringLiteral("Ctrl+Shift+Z");

    // Each edit, undone: the text and the caret and selection it started from come back.
    QTest::newRow("typing, undone") << "xy" << QStringList{"Ctrl+End", "=abc", "Ctrl+Z"} << "xy" << qint64(2) << qint64(2) << false << true;
    QTest::newRow("typing, undone and redone")
        << "xy" << QStringList{"Ctrl+End", "=abc", "Ctrl+Z", redo} << "xyabc" << qint64(5) << qint64(5) << true << false;
    QTest::newRow("Ctrl+Y redoes too")
        << "xy" << QStringList{"Ctrl+End", "=abc", "Ctrl+Z", "Ctrl+Y"} << "xyabc" << qint64(5) << qint64(5) << true << false;
    // Home between the two typings makes "c" a step apart from "ab". Undoing it leaves "xyab",
    // with the caret at 0 and both Undo and Redo available.
    QTest::newRow("typing after moving is a step of its own")
        << "xy" << QStringList{"Ctrl+End", "=ab", "Home", "=c", "Ctrl+Z"} << "xyab" << qint64(0) << qint64(0) << true << true;
    QTest::newRow("two steps undone, redone one by one")
        << "xy" << QStringList{"Ctrl+End", "=ab", "Home", "=c", "Ctrl+Z", "Ctrl+Z", redo} << "xyab" << qint64(4)
        << qint64(4) << true << true;
    QTest::newRow("Backspace") << "abc" << QStringList{"Ctrl+End", "Backspace", "Ctrl+Z"} << "abc" << qint64(3) << qint64(3) << false << true;
    QTest::newRow("Backspace, redone") << "abc" << QStringList{"Ctrl+End", "Backspace", "Ctrl+Z", redo} << "ab" << qint64(2)
                                       << qint64(2) << true << false;
    // The emoji takes 4 bytes after the 3-byte "受", so the restored caret is at 7.
    QTest::newRow("Backspace of a character beyond the BMP")
        << QString::fromUtf16(u"受😀") << QStringList{"Ctrl+End", "Backspace", "Ctrl+Z"}
        << QString::fromUtf16(u"受😀") << qint64(7) << qint64(7) << false << true;
    QTest::newRow("Delete") << "abc" << QStringList{"Ctrl+Home", "Delete", "Ctrl+Z"} << "abc" << qint64(0) << qint64(0) << false << true;
    QTest::newRow("Delete, redone") << "abc" << QStringList{"Ctrl+Home", "Delete", "Ctrl+Z", redo} << "bc" << qint64(0) << qint64(0)
                                    << true << false;
    QTest::newRow("Delete of a selection") << "abcd" << QStringList{"Ctrl+Home", "Right", "Shift+Right", "Shift+Right", "Delete", "Ctrl+Z"}
                                           << "abcd" << qint64(1) << qint64(3) << false << true;
    QTest::newRow("Enter") << "ab" << QStringList{"Ctrl+Home", "Right", "Return", "Ctrl+Z"} << "ab" << qint64(1) << qint64(1) << false << true;
    QTest::newRow("Enter, redone") << "ab" << QStringList{"Ctrl+Home", "Right", "Return", "Ctrl+Z", redo} << "a\nb" << qint64(2)
                                   << qint64(2) << true << false;
    QTest::newRow("Enter is a step apart from the typing around it")
        << QString() << QStringList{"=ab", "Return", "=cd", "Ctrl+Z", "Ctrl+Z"} << "ab" << qint64(2) << qint64(2) << true << true;
    QTest::newRow("a typed selection replacement")
        << "abcd" << QStringList{"Ctrl+Home", "Right", "Shift+Right", "Shift+Right", "=XY", "Ctrl+Z"} << "abcd" << qint64(1)
        << qint64(3) << false << true;
    QTest::newRow("a typed selection replacement, redone")
        << "abcd" << QStringList{"Ctrl+Home", "Right", "Shift+Right", "Shift+Right", "=XY", "Ctrl+Z", redo} << "aXYd"
        << qint64(3) << qint64(3) << true << false;
    QTest::newRow("cut") << "abcd" << QStringList{"Ctrl+Home", "Shift+Right", "Shift+Right", "Ctrl+X", "Ctrl+Z"} << "abcd"
                         << qint64(0) << qint64(2) << false << true;
    QTest::newRow("cut, redone") << "abcd" << QStringList{"Ctrl+Home", "Shift+Right", "Shift+Right", "Ctrl+X", "Ctrl+Z", redo}
                                 << "cd" << qint64(0) << qint64(0) << true << false;
    QTest::newRow("paste") << "ab" << QStringList{"clip:受信\r\nx", "Ctrl+Home", "Right", "Ctrl+V", "Ctrl+Z"} << "ab" << qint64(1)
                           << qint64(1) << false << true;
    // CRLF from the clipboard is stored as a single '\n'. The caret after the redo is at 1 + 6 + 1
    // + 1 = 9.
    QTest::newRow("paste, redone") << "ab" << QStringList{"clip:受信\r\nx", "Ctrl+Home", "Right", "Ctrl+V", "Ctrl+Z", redo}
                                   << "a受信\nxb" << qint64(9) << qint64(9) << true << false;
    // The restored selection keeps its direction: anchor 4 at the end, caret 3.
    QTest::newRow("paste over a selection")
        << "abcd" << QStringList{"clip:受信", "Ctrl+End", "Shift+Left", "Ctrl+V", "Ctrl+Z"} << "abcd" << qint64(4) << qint64(3)
        << false << true;
    QTest::newRow("select all, Backspace") << "abc\ndef" << QStringList{"Ctrl+A", "Backspace", "Ctrl+Z"} << "abc\ndef" << qint64(0)
                                           << qint64(7) << false << true;
    QTest::newRow("an input-method commit") << "ab" << QStringList{"Ctrl+Home", "Right", "ime:日本", "Ctrl+Z"} << "ab" << qint64(1)
                                            << qint64(1) << false << true;
    QTest::newRow("an input-method commit, redone")
        << "ab" << QStringList{"Ctrl+Home", "Right", "ime:日本", "Ctrl+Z", redo} << "a日本b" << qint64(7) << qint64(7) << true << false;
    QTest::newRow("nothing to undo") << "ab" << QStringList{"Ctrl+End", "Ctrl+Z"} << "ab" << qint64(2) << qint64(2) << false << false;
    QTest::newRow("nothing to redo") << "ab" << QStringList{"Ctrl+End", "=c", redo, "Ctrl+Y"} << "abc" << qint64(3) << qint64(3) << true
                                     << false;

    // What is forgotten.
    QTest::newRow("replacing the whole text forgets every edit")
        << "ab" << QStringList{"Ctrl+End", "=c", "Home", "Delete", "!new", "Ctrl+Z"} << "new" << qint64(0) << qint64(0) << false << false;
    QTest::newRow("replacing the whole text forgets what was undone")
        << "ab" << QStringList{"Ctrl+End", "=c", "Ctrl+Z", "!new", redo} << "new" << qint64(0) << qint64(0) << false << false;
    QTest::newRow("a new edit drops what was undone")
        << "" << QStringList{"=ab", "Ctrl+Z", "=c", redo} << "c" << qint64(1) << qint64(1) << true << false;
    // Backspace after an undo drops the undone step, so Ctrl+Y has nothing to redo.
    QTest::newRow("a new edit drops what was undone, also Backspace")
        << "abc" << QStringList{"Ctrl+End", "Backspace", "Ctrl+Z", "Backspace", "Ctrl+Y", "Ctrl+Z"} << "abc" << qint64(3) << qint64(3)
        << false << true;

    // Text that arrives is never undone, and whatever arrives after an edit, undoing the edit
    // takes back exactly what the user typed or removed.
    QTest::newRow("arrived text is no edit") << QString() << QStringList{"<rx", "Ctrl+Z"} << "rx" << qint64(2) << qint64(2) << false
                                             << false;
    // Undoing typed text after an arrival removes only the typed "ab" at bytes 3 to 5. The arrived
    // "XY" stays.
    QTest::newRow("typing at the end, then text arrives")
        << "rx:" << QStringList{"Ctrl+End", "=ab", "<XY", "Ctrl+Z"} << "rx:XY" << qint64(3) << qint64(3) << false << true;
    QTest::newRow("typing at the end, then text arrives, redone")
        << "rx:" << QStringList{"Ctrl+End", "=ab", "<XY", "Ctrl+Z", redo} << "rx:abXY" << qint64(5) << qint64(5) << true << false;
    QTest::newRow("Backspace at the end, then text arrives")
        << "rx:abc" << QStringList{"Ctrl+End", "Backspace", "<XY", "Ctrl+Z"} << "rx:abcXY" << qint64(6) << qint64(6) << false << true;
    // The cut "cd" goes back at bytes 2 to 4, ahead of the arrived "XY", and is selected again
    // with anchor 4 and caret 2.
    QTest::newRow("cut at the end, then text arrives")
        << "abcd" << QStringList{"Ctrl+End", "Shift+Left", "Shift+Left", "Ctrl+X", "<XY", "Ctrl+Z"} << "abcdXY" << qint64(4)
        << qint64(2) << false << true;
    QTest::newRow("paste at the end, then text arrives")
        << "ab" << QStringList{"clip:cd", "Ctrl+End", "Ctrl+V", "<受信", "Ctrl+Z"} << "ab受信" << qint64(2) << qint64(2) << false << true;
    // The arrived "\nXY\n" stays, and only the typed break at byte 2 is removed.
    QTest::newRow("Enter at the end, then a line arrives")
        << "ab" << QStringList{"Ctrl+End", "Return", "<\nXY\n", "Ctrl+Z"} << "ab\nXY\n" << qint64(2) << qint64(2) << false << true;
    QTest::newRow("typing in the middle, then text arrives")
        << "abc" << QStringList{"Ctrl+Home", "Right", "=Z", "<XY", "Ctrl+Z"} << "abcXY" << qint64(1) << qint64(1) << false << true;
    QTest::newRow("Delete in the middle, then text arrives")
        << "abc" << QStringList{"Ctrl+Home", "Right", "Delete", "<XY", "Ctrl+Z"} << "abcXY" << qint64(1) << qint64(1) << false << true;
    // Arrived text between two typings at the end makes them separate steps, so one undo removes
    // only "cd".
    QTest::newRow("typed at the end on both sides of arrived text")
        << QString() << QStringList{"=ab", "<XY", "=cd", "Ctrl+Z"} << "abXY" << qint64(4) << qint64(4) << true << true;
    QTest::newRow("typed at the end on both sides of arrived text, both undone")
        << QString() << QStringList{"=ab", "<XY", "=cd", "Ctrl+Z", "Ctrl+Z"} << "XY" << qint64(0) << qint64(0) << false << true;
    QTest::newRow("typed on both sides of arrived text, both undone and redone")
        << QString() << QStringList{"=ab", "<XY", "=cd", "Ctrl+Z", "Ctrl+Z", redo, "Ctrl+Y"} << "abXYcd" << qint64(6) << qint64(6) << true
        << false;
    // Arriving text moves the caret at the end to 4, and two Lefts bring it back to 2. The "c"
    // typed there is a separate step from "ab".
    QTest::newRow("typed again between own text and arrived text")
        << QString() << QStringList{"=ab", "<XY", "Left", "Left", "=c", "Ctrl+Z", "Ctrl+Z"} << "XY" << qint64(0) << qint64(0) << false
        << true;
    QTest::newRow("text arriving between undo and redo")
        << "rx:" << QStringList{"Ctrl+End", "=ab", "Ctrl+Z", "<XY", redo} << "rx:abXY" << qint64(5) << qint64(5) << true << false;
    // Text arriving before and after the redo does not change which bytes the undo removes: only
    // the typed "ab" at 3.
    QTest::newRow("text arriving between undo and redo, undone again")
        << "rx:" << QStringList{"Ctrl+End", "=ab", "Ctrl+Z", "<XY", redo, "<Z", "Ctrl+Z"} << "rx:XYZ" << qint64(3) << qint64(3) << false
        << true;
}

void TestReceiveBox::undoAndRedo()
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
    // The start text is set with setPlainText, which forgets history, so it is never itself
    // undoable.
    f.box->setPlainText(start);
    run(f.box, steps);
    QCOMPARE(f.box->toPlainText(), text);
    QCOMPARE(f.box->anchorPosition(), anchor);
    QCOMPARE(f.box->cursorPosition(), caret);
    QCOMPARE(f.box->isUndoAvailable(), canUndo);
    QCOMPARE(f.box->isRedoAvailable(), canRedo);
    // One line more than the number of '\n'. For example, "a\nb" has 2.
    QCOMPARE(f.box->lineCount(), qint64(text.count(QLatin1Char('\n')) + 1));
    QVERIFY(f.box->viewport()->rect().contains(f.box->cursorRect()));
}

// The single edit is at the top of 100 lines and the view is then scrolled to the bottom. Undo and
// redo must both scroll back to where the edit is.
void TestReceiveBox::undoBringsTheCaretIntoView()
{
    Fixture f;
    QVERIFY(f.show());
    const QString text = lines(100);
    f.box->setPlainText(text);
    play(f.box, {"=x", "Ctrl+End"});
    QVERIFY(f.box->firstVisiblePosition() > 0);
    play(f.box, {"Ctrl+Z"});
    QCOMPARE(f.box->toPlainText(), text);
    QCOMPARE(f.box->cursorPosition(), qint64(0));
    QCOMPARE(f.box->firstVisiblePosition(), qint64(0));
    // After Ctrl+End, the redo puts "x" back at 0 and must bring the caret, now at 1, back into
    // view.
    play(f.box, {"Ctrl+End", "Ctrl+Shift+Z"});
    QCOMPARE(f.box->cursorPosition(), qint64(1));
    QCOMPARE(f.box->firstVisiblePosition(), qint64(0));
    QVERIFY(f.box->viewport()->rect().contains(f.box->cursorRect()));
}

void TestReceiveBox::undoKeepsTheLastSteps()
{
    Fixture f;
    QVERIFY(f.show());
    // Each character typed at the start after Home: a step of its own.
    for (qsizetype i = 0; i < ReceiveBox::UndoSteps + 5; ++i)
        play(f.box, {"Home", "=x"});
    qsizetype undone = 0;
    // The bound of UndoSteps + 1 undos keeps the loop finite and lets the compare below catch a
    // longer history.
    while (f.box->isUndoAvailable() && undone <= ReceiveBox::UndoSteps) {
        play(f.box, {"Ctrl+Z"});
        ++undone;
    }
    QCOMPARE(undone, ReceiveBox::UndoSteps);
    // The first 5 steps were forgotten, so 5 characters remain after all the kept undos.
    QCOMPARE(f.box->toPlainText(), QStringLiteral("xxxxx"));
    play(f.box, {"Ctrl+Y"});
    QCOMPARE(f.box->toPlainText(), QStringLiteral("xxxxxx"));
}

void TestReceiveBox::undoAndTheInputMethod()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("ab"));
    play(f.box, {"Ctrl+End", "=cd"});
    QInputMethodEvent composing(QStringLiteral("にほん"), {{QInputMethodEvent::Cursor, 3, 1, {}}});
    QApplication::sendEvent(f.box, &composing);
    // During the composition, the drawn caret sits inside the preedit, right of the caret's
    // character position.
    QVERIFY(f.box->cursorRect().x() > f.box->characterRect(f.box->cursorPosition()).x());
    QSignalSpy moved(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged);
    play(f.box, {"Ctrl+Z"});
    QCOMPARE(f.box->toPlainText(), QStringLiteral("ab"));
    // The composition ended, and the input method heard of the caret's new place.
    QCOMPARE(f.box->cursorRect().x(), f.box->characterRect(2).x());
    QVERIFY(moved.count() > 0);
    QCOMPARE(f.box->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("ab"));
    // ImCursorPosition is in UTF-16 units, which for "ab" equals the byte offset 2.
    QCOMPARE(f.box->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    moved.clear();
    play(f.box, {"Ctrl+Y"});
    QVERIFY(moved.count() > 0);
    QCOMPARE(f.box->inputMethodQuery(Qt::ImCursorPosition).toInt(), 4);
}

void TestReceiveBox::largeEdits_data()
{
    // The text typed over with "b" at its start, then all of it deleted: the deletion takes
    // (size + 1) bytes.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("deletionUndoable");
    // Typing "b" is a 1-byte step, and deleting everything takes size + 1 bytes, exactly UndoBytes
    // here, which fits only by dropping the "b" step.
    QTest::newRow("fits; the older step gives way") << ReceiveBox::UndoBytes - 1 << true;
    // Here the deletion would take UndoBytes + 1 bytes, so it is not kept, and the earlier step is
    // dropped as well.
    QTest::newRow("too large: cannot be undone, the older step is forgotten") << ReceiveBox::UndoBytes << false;
}

void TestReceiveBox::largeEdits()
{
    QFETCH(qint64, size);
    QFETCH(bool, deletionUndoable);
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QString(size, QLatin1Char('a')));
    play(f.box, {"=b", "Ctrl+A", "Delete"});
    QCOMPARE(f.box->store().size(), qint64(0));
    QCOMPARE(f.box->isUndoAvailable(), deletionUndoable);
    play(f.box, {"Ctrl+Z"});
    QCOMPARE(f.box->store().size(), deletionUndoable ? size + 1 : 0);
    QCOMPARE(f.box->isUndoAvailable(), false); // the typed "b" is not remembered in either case
    QCOMPARE(f.box->isRedoAvailable(), deletionUndoable);
    // Edits after it are remembered as ever.
    play(f.box, {"Ctrl+Home", "=c", "Ctrl+Z"});
    QCOMPARE(f.box->store().size(), deletionUndoable ? size + 1 : 0);
}

void TestReceiveBox::contextMenuUndoAndRedo_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("undo");
    QTest::addColumn<bool>("redo");
    QTest::addColumn<QString>("choose");
    QTest::addColumn<QString>("text");
    QTest::newRow("no edit yet") << QStringList{"!ab"} << false << false << QString() << "ab";
    QTest::newRow("after typing") << QStringList{"!ab", "Ctrl+End", "=c"} << true << false << QString() << "abc";
    QTest::newRow("Undo chosen") << QStringList{"!ab", "Ctrl+End", "=c"} << true << false << "Undo" << "ab";
    QTest::newRow("after an undo") << QStringList{"!ab", "Ctrl+End", "=c", "Ctrl+Z"} << false << true << QString() << "ab";
    QTest::newRow("Redo chosen") << QStringList{"!ab", "Ctrl+End", "=c", "Ctrl+Z"} << false << true << "Redo" << "abc";
    QTest::newRow("after arrived text only") << QStringList{"<ab"} << false << false << QString() << "ab";
    QTest::newRow("after the whole text was replaced") << QStringList{"=c", "Ctrl+Z", "!ab"} << false << false << QString() << "ab";
}

void TestReceiveBox::contextMenuUndoAndRedo()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, undo);
    QFETCH(bool, redo);
    QFETCH(QString, choose);
    QFETCH(QString, text);
    Fixture f;
    QVERIFY(f.show());
    run(f.box, steps);
    // The entries are noted before the chosen one is triggered, so undo and redo describe the
    // state before it. text describes the result.
    const QList<MenuEntry> entries = contextMenuOf(f.box, choose);
    QVERIFY(entries.size() > 2);
    // Undo and Redo come first, as in Qt's own text boxes.
    QCOMPARE(entries.at(0), (MenuEntry{"Undo", undo}));
    QCOMPARE(entries.at(1), (MenuEntry{"Redo", redo}));
    QCOMPARE(f.box->toPlainText(), text);
}

void TestReceiveBox::arrivingTextLeavesSelectionAndScrolledViewAlone()
{
    Fixture f;
    QVERIFY(f.show());
    QString all = lines(40);
    // Into an empty box the caret sits at the end, so the view follows the arrival.
    f.box->appendText(all);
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
    // The caret was at the end, so it moves to the new end while the view stays where it was
    // scrolled.
    QCOMPARE(f.box->cursorPosition(), f.box->store().size());

    // A selection stays as it is, also one that reaches the end, and copies what it held.
    play(f.box, {"Ctrl+End", "Shift+Left", "Shift+Left"});
    f.box->appendText(QStringLiteral(" and after"));
    all += QStringLiteral(" and after");
    // The arrival does not extend a selection whose anchor was at the end.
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
    // Numbers separated by spaces, at least 300000 characters and no '\n', so it stays one logical
    // line.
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
        // One Down moves one shown row, and a row of this 249-pixel box holds fewer than 100 bytes
        // of this text.
        QVERIFY(f.box->cursorPosition() - before < 100);
        // When the caret reaches the bottom the view scrolls, so its y can stay the same but never
        // decrease.
        QVERIFY(f.box->cursorRect().y() >= was.y());
    }
    play(f.box, {"Ctrl+A", "Ctrl+C"});
    QCOMPARE(QGuiApplication::clipboard()->text(), line);
}

void TestReceiveBox::accessibleText()
{
    Fixture f;
    QVERIFY(f.show());
    // The text is 7 UTF-16 units but 9 UTF-8 bytes: "ab" 2, the emoji 4, the break 1, and "cd" 2.
    f.box->setPlainText(QString::fromUtf16(u"ab\U0001F600\ncd"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(f.box);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().multiLine);
    QVERIFY(iface->state().editable);
    QAccessibleTextInterface *text = iface->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), 7); // UTF-16 units
    QCOMPARE(text->text(0, 7), QString::fromUtf16(u"ab\U0001F600\ncd"));
    QCOMPARE(iface->text(QAccessible::Value), QString::fromUtf16(u"ab\U0001F600\ncd"));

    f.box->setSelection(7, 8); // "c", in bytes
    // In bytes the emoji runs from 2 to 6 and "c" starts at 7. In UTF-16 the emoji is 2 units, so
    // "c" is at 5 and the caret after it is at 6.
    QCOMPARE(text->cursorPosition(), 6);
    QCOMPARE(text->selectionCount(), 1);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 5);
    QCOMPARE(end, 6);
    text->setSelection(0, 0, 2);
    QCOMPARE(f.box->selectedText(), QStringLiteral("ab"));
    // UTF-16 offset 4 is just past the emoji, which is byte 6 in the box.
    text->setCursorPosition(4);
    QCOMPARE(f.box->cursorPosition(), qint64(6)); // after the character beyond the BMP
    // A line here includes the break that ends it.
    QCOMPARE(text->textAtOffset(1, QAccessible::LineBoundary, &start, &end), QString::fromUtf16(u"ab\U0001F600\n"));
    QCOMPARE(text->textAtOffset(5, QAccessible::CharBoundary, &start, &end), QStringLiteral("c"));
    QVERIFY(text->characterRect(0).isValid());
    QCOMPARE(text->offsetAtPoint(f.box->viewport()->mapToGlobal(f.at(1))), 1);

    QAccessibleEditableTextInterface *editable = iface->editableTextInterface();
    QVERIFY(editable);
    // The insert makes the text ">ab😀\ncd", which puts the break at UTF-16 offset 5 for the
    // deleteText below.
    editable->insertText(0, QStringLiteral(">"));
    editable->deleteText(5, 6); // the line break
    QCOMPARE(f.box->toPlainText(), QString::fromUtf16(u">ab\U0001F600cd"));
    // Edits through the interface are undone as any other, and the interface follows.
    play(f.box, {"Ctrl+Z"});
    QCOMPARE(text->text(0, text->characterCount()), QString::fromUtf16(u">ab\U0001F600\ncd"));
    QCOMPARE(text->selectionCount(), 1); // the line break selected again, as before the deletion
    text->selection(0, &start, &end);
    QCOMPARE(start, 5);
    QCOMPARE(end, 6);
}

namespace {

// The pieces a screen reader gets walking the whole text by `type` (textAtOffset, then
// textAfterOffset from each piece), as [start, end) offsets; empty if any piece fails to join on.
QList<std::pair<int, int>> walk(QAccessibleTextInterface *text, QAccessible::TextBoundaryType type)
{
    QList<std::pair<int, int>> pieces;
    int start = -1, end = -1;
    text->textAtOffset(0, type, &start, &end);
    // The walk ends once the interface reports a negative start, meaning there is no further
    // piece.
    while (start >= 0) {
        // Each piece must start exactly where the previous one ended, so gaps and overlaps both
        // fail.
        if (!pieces.isEmpty() && start != pieces.last().second)
            return {};
        pieces.append({start, end});
        // An empty or reversed piece would make textAfterOffset ask from the same place again, so
        // the walk gives up here.
        if (end <= start)
            return {};
        // The walk asks after the piece's start, not its end, the way a screen reader steps from
        // piece to piece.
        text->textAfterOffset(start, type, &start, &end);
    }
    return pieces;
}

// The segments of `text` as QTextBoundaryFinder finds them over all of it.
QList<std::pair<int, int>> segments(const QString &text, QTextBoundaryFinder::BoundaryType type)
{
    QList<std::pair<int, int>> out;
    QTextBoundaryFinder finder(type, text);
    int from = 0;
    // toNextBoundary returns -1 after the text's last boundary. For example, "ab cd" by words
    // gives boundaries 2, 3 and 5, so the segments are (0,2), (2,3) and (3,5), spaces included.
    for (qsizetype b = finder.toNextBoundary(); b >= 0; b = finder.toNextBoundary()) {
        out.append({from, int(b)});
        from = int(b);
    }
    return out;
}

} // namespace

void TestReceiveBox::accessibleLinesAreRows()
{
    Fixture f;
    QVERIFY(f.show());
    QString words;
    // About 2000 characters without a break, which wrap into many rows of the narrow box.
    for (int i = 0; words.size() < 2000; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    const QString all = QStringLiteral("short\n") + words + QStringLiteral("\n\nlast");
    f.box->setPlainText(all);
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(f.box)->textInterface();
    // A line is a row as shown: the rows, in order, each with the break that ends its line.
    const TextRows &rows = f.box->rows();
    QStringList expected;
    // nextRow returns a negative value after the last row, which ends the loop.
    for (qint64 row = 0; row >= 0; row = rows.nextRow(row)) {
        const qint64 end = rows.rowEnd(row);
        // A row that ends its line also takes the break after it, except at the very end of the
        // text.
        expected << all.mid(row, (rows.endsLine(end) && end < all.size() ? end + 1 : end) - row);
    }
    QVERIFY(expected.size() > 10); // the long line wraps into many rows
    QStringList seen;
    for (const auto &[from, to] : walk(text, QAccessible::LineBoundary))
        seen << all.mid(from, to - from);
    QCOMPARE(seen, expected);
    // Asked from anywhere inside a row, the answer is that row; before and after, its neighbours.
    int start = -1, end = -1;
    QCOMPARE(text->textAtOffset(0, QAccessible::LineBoundary, &start, &end), QStringLiteral("short\n"));
    // Two characters into "word40 ", inside one of the wrapped rows.
    const int middle = int(all.indexOf(QStringLiteral("word40 ")) + 2);
    const QString row = text->textAtOffset(middle, QAccessible::LineBoundary, &start, &end);
    QVERIFY(start <= middle && middle < end);
    QCOMPARE(row, expected[expected.indexOf(row)]);
    QCOMPARE(text->textBeforeOffset(middle, QAccessible::LineBoundary, &start, &end),
             expected[expected.indexOf(row) - 1]);
    QCOMPARE(text->textAfterOffset(middle, QAccessible::LineBoundary, &start, &end),
             expected[expected.indexOf(row) + 1]);
    // Asked at the text's end, the answer is the final row, "last".
    QCOMPARE(text->textAtOffset(int(all.size()), QAccessible::LineBoundary, &start, &end), QStringLiteral("last"));
    // A wider box wraps into fewer rows, and the lines follow.
    f.box->resize(f.box->width() * 2, f.box->height());
    QVERIFY(walk(text, QAccessible::LineBoundary).size() < expected.size());
    // A paragraph is still the whole logical line.
    QCOMPARE(text->textAtOffset(middle, QAccessible::ParagraphBoundary, &start, &end), words + QStringLiteral("\n"));
}

void TestReceiveBox::accessibleWordsAndSentences_data()
{
    QTest::addColumn<QString>("text");
    QString prose;
    // Over 30000 characters on a single line, mixing Latin words, numbers, a Japanese phrase and
    // an emoji in each sentence.
    for (int i = 0; prose.size() < 30000; ++i)
        prose += QStringLiteral("Sentence %1 says \u3053\u308C\u306F %2, then \U0001F600 ends. ").arg(i).arg(i * 7);
    QTest::newRow("short") << QStringLiteral("Hello world. How are you?\nFine, thanks! ok");
    QTest::newRow("long line of short sentences") << prose;
    // A run repeated 500 times, with no spaces in it.
    QTest::newRow("Japanese") << QStringLiteral("\u3053\u308C\u306F\u30C6\u30B9\u30C8\u3067\u3059\u3002\u6B21\u306E\u6587\u3002").repeated(500);
}

void TestReceiveBox::accessibleWordsAndSentences()
{
    // Words and sentences of ordinary length are exactly what the Unicode rules find over the
    // whole text, also on a long line, whether walked or asked from inside.
    QFETCH(QString, text);
    // The window is never shown, since words and sentences depend only on the text.
    Fixture f;
    f.box->setPlainText(text);
    QAccessibleTextInterface *iface = QAccessible::queryAccessibleInterface(f.box)->textInterface();
    for (const auto &[type, rules] : {std::pair{QAccessible::WordBoundary, QTextBoundaryFinder::Word},
                                      std::pair{QAccessible::SentenceBoundary, QTextBoundaryFinder::Sentence}}) {
        const QList<std::pair<int, int>> expected = segments(text, rules);
        QCOMPARE(walk(iface, type), expected);
        // Every 37th segment is also asked from its middle offset. For a one-unit segment, the
        // middle is its start.
        for (qsizetype i = 0; i < expected.size(); i += 37) {
            const auto [from, to] = expected[i];
            int start = -1, end = -1;
            QCOMPARE(iface->textAtOffset((from + to) / 2, type, &start, &end), text.mid(from, to - from));
            // The reported bounds must match the segment exactly, not only the returned text.
            QCOMPARE(std::pair(start, end), expected[i]);
        }
    }
}

void TestReceiveBox::accessibleSegmentsOfALongRun()
{
    // A run without a boundary of any kind: it comes in bounded pieces that join on, and each
    // piece is the same whichever of its offsets it is asked from.
    Fixture f;
    // "ab" repeated 20000 times gives 40000 units with no word or sentence boundary, followed by
    // ten short words.
    const QString run = QStringLiteral("ab").repeated(20000) + QStringLiteral(" \u00E9t\u00E9").repeated(10);
    f.box->setPlainText(run);
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(f.box)->textInterface();
    for (const auto type : {QAccessible::WordBoundary, QAccessible::SentenceBoundary}) {
        const QList<std::pair<int, int>> pieces = walk(text, type);
        QVERIFY(!pieces.isEmpty());
        QCOMPARE(pieces.first().first, 0);
        QCOMPARE(pieces.last().second, int(run.size()));
        for (const auto &[from, to] : pieces) {
            // No piece may exceed 3 * 4096 UTF-16 units, even though the run itself has no
            // boundary inside.
            QVERIFY2(to - from <= 3 * 4096, qPrintable(QStringLiteral("%1..%2").arg(from).arg(to)));
            // The first offset, the middle and the last of a piece must all give back that same
            // piece.
            for (const int at : {from, (from + to) / 2, to - 1}) {
                int start = -1, end = -1;
                QCOMPARE(text->textAtOffset(at, type, &start, &end), run.mid(from, to - from));
                QCOMPARE(std::pair(start, end), std::pair(from, to));
            }
        }
        // The words after the run are whole.
        int start = -1, end = -1;
        // The last word's second character is asked for, and the last word must come back whole.
        QCOMPARE(text->textAtOffset(int(run.size()) - 2, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("\u00E9t\u00E9"));
    }
}

namespace {

// What the box told the accessibility framework, as text.
QStringList announced;

// Records each text event as one line, with offsets in UTF-16 units, and ignores every other event
// type.
void noteAnnouncement(QAccessibleEvent *event)
{
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        announced << QStringLiteral("insert %1 %2").arg(e->changePosition()).arg(e->textInserted());
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        announced << QStringLiteral("remove %1 %2").arg(e->changePosition()).arg(e->textRemoved());
        break;
    }
    case QAccessible::TextCaretMoved:
        announced << QStringLiteral("caret %1").arg(static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition());
        break;
    case QAccessible::TextSelectionChanged: {
        const auto *e = static_cast<QAccessibleTextSelectionEvent *>(event);
        announced << QStringLiteral("select %1-%2 caret %3").arg(e->selectionStart()).arg(e->selectionEnd()).arg(e->cursorPosition());
        break;
    }
    case QAccessible::TextUpdated: {
        const auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        // The two-argument arg() fills %2 and %3 in one pass, so a '%' in the removed text is not
        // read as a placeholder.
        announced << QStringLiteral("replace %1 %2 by %3").arg(e->changePosition()).arg(e->textRemoved(), e->textInserted());
        break;
    }
    default:
        break;
    }
}

} // namespace

void TestReceiveBox::accessibleNotifications()
{
    Fixture f;
    QVERIFY(f.show());
    // The guard removes the listener even if a check below returns early, so later tests are not
    // recorded.
    ReceiveBoxAccessible::setListener(noteAnnouncement);
    const auto restore = qScopeGuard([] { ReceiveBoxAccessible::setListener(nullptr); });
    announced.clear();
    // Offsets in UTF-16 units: the emoji counts two.
    run(f.box, {"!old", "!a\U0001F600b", "<cd", "=x", "Backspace", "Ctrl+Home", "Right", "Shift+Right", "Shift+Right",
                "Left", "Ctrl+A", "Delete"});
    // Typing is announced as an insert alone, with no separate caret event. Ctrl+Home is announced
    // even though the caret was already at 0.
    QCOMPARE(announced, (QStringList{
                            QStringLiteral("replace 0  by old"),
                            QStringLiteral("replace 0 old by a\U0001F600b"),
                            QStringLiteral("insert 4 cd"),           // arrived at the end
                            QStringLiteral("insert 0 x"),            // typed at the caret, at the start
                            QStringLiteral("remove 0 x"),            // Backspace
                            QStringLiteral("caret 0"),               // ctrl+Home
                            QStringLiteral("caret 1"),               // Right
                            QStringLiteral("select 1-3 caret 3"),    // Shift+Right over the emoji
                            QStringLiteral("select 1-4 caret 4"),
                            QStringLiteral("select 1-1 caret 1"),    // Left: to the selection's start
                            QStringLiteral("select 0-6 caret 6"),    // ctrl+A
                            QStringLiteral("remove 0 a\U0001F600bcd"), // Delete
                        }));
    // Taking away more than a screen reader is told of: it hears of the start of it.
    f.box->setPlainText(QString(ReceiveBoxAccessible::ValueLimit + 10, QLatin1Char('z')));
    // Cleared after the replacement, so that only the removal below is recorded.
    announced.clear();
    f.box->selectAll();
    f.box->insertText(QString());
    // The removal covers ValueLimit + 10 characters, but only the first ValueLimit of them are
    // announced.
    QCOMPARE(announced.last(), QStringLiteral("remove 0 ") + QString(ReceiveBoxAccessible::ValueLimit, QLatin1Char('z')));
}

namespace {

// Notes the areas the box's viewport is painted in.
class PaintSpy : public QObject
{
public:
    // Watches paint events on the target, here the viewport.
    explicit PaintSpy(QWidget *target) { target->installEventFilter(this); }
    QList<QRect> areas;

protected:
    // Returns false, so each paint still reaches the viewport after its rectangle is noted.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            areas.append(static_cast<QPaintEvent *>(event)->rect());
        return false;
    }
};

} // namespace

void TestReceiveBox::arrivalRepaintsOnlyWhatChanged_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("arrivals");
    // mostRows bounds the height of each single paint, counted in rows.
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
    // lines(20) already fills the view of about twelve rows, so each arrival scrolls the view by a
    // row.
    QTest::newRow("lines below a full view") << lines(20) << lineByLine << 2;
    QTest::newRow("lines ending in a break") << lines(20) + QStringLiteral("\n") << linesWithBreaks << 2;
    QTest::newRow("lines into an empty box") << QString() << lineByLine << 2;
    QTest::newRow("words that wrap") << lines(20) + QStringLiteral("\n") << wordByWord << 2;
    // Arrivals of 2, 3 and 30 lines change many rows at once, so the bound is loose.
    QTest::newRow("several rows at once") << lines(20) << QStringList{lines(2), lines(3), lines(30)} << 100;
}

void TestReceiveBox::arrivalRepaintsOnlyWhatChanged()
{
    // Text arriving while the view follows the end repaints the rows it changed, not the view; and
    // what shows is what a full repaint would show.
    QFETCH(QString, before);
    QFETCH(QStringList, arrivals);
    QFETCH(int, mostRows);
    Fixture f;
    f.window.resize(320, 260);
    f.box->resize(249, 200); // some twelve rows
    // No focus means no blinking caret, whose repaints would be counted with the arrival's.
    f.box->setFocusPolicy(Qt::NoFocus); // no caret blinking
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.box->setPlainText(before);
    // The caret is put at the end, as a byte offset, so the view follows the arrivals.
    f.box->setSelection(before.toUtf8().size(), before.toUtf8().size());
    QWidget *view = f.box->viewport();
    PaintSpy paints(view);
    // Waits for the first paint, so that every later batch of areas belongs to a single arrival.
    QTRY_VERIFY(!paints.areas.isEmpty());
    const int rowHeight = f.box->rows().rowHeight();
    const auto shown = [&] { // what the window's backing store holds, against a fresh paint
        const QRect area(view->mapTo(&f.window, QPoint(0, 0)), view->size());
        // The screen grab shows what the partial repaints left on screen. It is compared with a
        // fresh full paint of the viewport.
        const QImage onScreen = f.window.screen()->grabWindow(f.window.winId()).toImage().copy(area);
        const QImage fresh = view->grab().toImage();
        return onScreen.convertToFormat(QImage::Format_RGB32) == fresh.convertToFormat(QImage::Format_RGB32);
    };
    for (const QString &text : arrivals) {
        paints.areas.clear();
        f.box->appendText(text);
        QTRY_VERIFY(!paints.areas.isEmpty());
        for (const QRect &area : std::as_const(paints.areas))
            // (the rows, and the strip below the last whole row that moving up uncovers: less
            // than a row, and the bottom margin)
            QVERIFY2(area.height() < (mostRows + 1) * rowHeight + TextViewport::Margin,
                     qPrintable(QStringLiteral("%1 rows of %2 repainted (%3 of %4 px, rows of %5 px)")
                                    .arg(area.height() / rowHeight)
                                    .arg(view->height() / rowHeight)
                                    .arg(area.height())
                                    .arg(view->height())
                                    .arg(rowHeight)));
        // Retried until the composited window catches up with the paint.
        QTRY_VERIFY(shown());
    }
    QVERIFY(f.box->endVisible());
}

void TestReceiveBox::dragPastTheEdgeKeepsScrolling()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(lines(60));
    QWidget *view = f.box->viewport();
    // The press at offset 2 becomes the selection's anchor.
    QTest::mousePress(view, Qt::LeftButton, {}, f.at(2));
    // Below the view: one move, then the button is held there.
    QMouseEvent move(QEvent::MouseMove, QPointF(20, view->height() + 10), view->mapToGlobal(QPointF(20, view->height() + 10)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    const qint64 top = f.box->firstVisiblePosition();
    // At least three rows, 33 bytes, must scroll by themselves.
    QTRY_VERIFY(f.box->firstVisiblePosition() >= top + 3 * 11);
    QVERIFY(f.box->cursorPosition() > f.box->firstVisiblePosition()); // the selection runs along
    QTRY_VERIFY(f.box->endVisible());
    // rowOf gives the start of the row that holds the end of the text, so the caret must be at or
    // past it.
    QTRY_VERIFY(f.box->cursorPosition() >= f.box->rows().rowOf(f.box->store().size())); // on the last row
    QCOMPARE(f.box->anchorPosition(), qint64(2));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, view->height() + 10));
    // Above the view, back up to the start.
    QTest::mousePress(view, Qt::LeftButton, {}, f.at(f.box->firstVisiblePosition() + 1));
    QMouseEvent up(QEvent::MouseMove, QPointF(20, -10), view->mapToGlobal(QPointF(20, -10)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
    QApplication::sendEvent(view, &up);
    QTRY_COMPARE(f.box->firstVisiblePosition(), qint64(0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, -10));
}

void TestReceiveBox::replacingTheTextEndsAComposition()
{
    Fixture f;
    QVERIFY(f.show());
    f.box->setPlainText(QStringLiteral("abc"));
    f.box->setSelection(3, 3);
    QInputMethodEvent composing(QStringLiteral("にほん"), {{QInputMethodEvent::Cursor, 3, 1, {}}});
    QApplication::sendEvent(f.box, &composing);
    // The drawn caret sits inside the preedit, right of byte 3, while the composition is open.
    QVERIFY(f.box->cursorRect().x() > f.box->characterRect(3).x());
    // The spy is created after the composition starts, so it counts only what the replacement
    // signals.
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
    // The commit goes in at the caret at 0, ahead of the new text.
    QCOMPARE(f.box->toPlainText(), QStringLiteral("日本new text"));
}

QTEST_MAIN(TestReceiveBox)
#include "test_receive_box.moc"
