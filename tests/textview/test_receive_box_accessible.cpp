// What screen readers see of the receive box (ReceiveBoxAccessible): its text, caret and
// selection, lines as rows, words and sentences, and its announcements of changes.
#include "receive_box_fixture.h"
#include "textview/receive_box_accessible.h"

#include <QAccessible>
#include <QTextBoundaryFinder>

class TestReceiveBoxAccessible : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void accessibleText();
    void accessibleLinesAreRows();
    void accessibleWordsAndSentences_data();
    void accessibleWordsAndSentences();
    void accessibleSegmentsOfALongRun();
    void accessibleNotifications();
};

void TestReceiveBoxAccessible::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestReceiveBoxAccessible::accessibleText()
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
    QCOMPARE(text->characterCount(), 7); // UTF-16 units
    QCOMPARE(text->text(0, 7), QString::fromUtf16(u"ab\U0001F600\ncd"));
    QCOMPARE(iface->text(QAccessible::Value), QString::fromUtf16(u"ab\U0001F600\ncd"));

    f.box->setSelection(7, 8); // "c", in bytes
    QCOMPARE(text->cursorPosition(), 6);
    QCOMPARE(text->selectionCount(), 1);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 5);
    QCOMPARE(end, 6);
    text->setSelection(0, 0, 2);
    QCOMPARE(f.box->selectedText(), QStringLiteral("ab"));
    text->setCursorPosition(4);
    QCOMPARE(f.box->cursorPosition(), qint64(6)); // after the character beyond the BMP
    QCOMPARE(text->textAtOffset(1, QAccessible::LineBoundary, &start, &end),
             QString::fromUtf16(u"ab\U0001F600\n"));
    QCOMPARE(text->textAtOffset(5, QAccessible::CharBoundary, &start, &end), QStringLiteral("c"));
    QVERIFY(text->characterRect(0).isValid());
    QCOMPARE(text->offsetAtPoint(f.box->viewport()->mapToGlobal(f.at(1))), 1);

    QAccessibleEditableTextInterface *editable = iface->editableTextInterface();
    QVERIFY(editable);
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
    while (start >= 0) {
        if (!pieces.isEmpty() && start != pieces.last().second)
            return {};
        pieces.append({start, end});
        if (end <= start)
            return {};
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
    for (qsizetype b = finder.toNextBoundary(); b >= 0; b = finder.toNextBoundary()) {
        out.append({from, int(b)});
        from = int(b);
    }
    return out;
}

} // namespace

void TestReceiveBoxAccessible::accessibleLinesAreRows()
{
    Fixture f;
    QVERIFY(f.show());
    QString words;
    for (int i = 0; words.size() < 2000; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    const QString all = QStringLiteral("short\n") + words + QStringLiteral("\n\nlast");
    f.box->setPlainText(all);
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(f.box)->textInterface();
    // A line is a row as shown: the rows, in order, each with the break that ends its line.
    const TextRows &rows = f.box->rows();
    QStringList expected;
    for (qint64 row = 0; row >= 0; row = rows.nextRow(row)) {
        const qint64 end = rows.rowEnd(row);
        expected << all.mid(row, (rows.endsLine(end) && end < all.size() ? end + 1 : end) - row);
    }
    QVERIFY(expected.size() > 10); // the long line wraps into many rows
    QStringList seen;
    for (const auto &[from, to] : walk(text, QAccessible::LineBoundary))
        seen << all.mid(from, to - from);
    QCOMPARE(seen, expected);
    // Asked from anywhere inside a row, the answer is that row; before and after, its neighbours.
    int start = -1, end = -1;
    QCOMPARE(text->textAtOffset(0, QAccessible::LineBoundary, &start, &end),
             QStringLiteral("short\n"));
    const int middle = int(all.indexOf(QStringLiteral("word40 ")) + 2);
    const QString row = text->textAtOffset(middle, QAccessible::LineBoundary, &start, &end);
    QVERIFY(start <= middle && middle < end);
    QCOMPARE(row, expected[expected.indexOf(row)]);
    QCOMPARE(text->textBeforeOffset(middle, QAccessible::LineBoundary, &start, &end),
             expected[expected.indexOf(row) - 1]);
    QCOMPARE(text->textAfterOffset(middle, QAccessible::LineBoundary, &start, &end),
             expected[expected.indexOf(row) + 1]);
    QCOMPARE(text->textAtOffset(int(all.size()), QAccessible::LineBoundary, &start, &end),
             QStringLiteral("last"));
    // A wider box wraps into fewer rows, and the lines follow.
    f.box->resize(f.box->width() * 2, f.box->height());
    QVERIFY(walk(text, QAccessible::LineBoundary).size() < expected.size());
    // A paragraph is still the whole logical line.
    QCOMPARE(text->textAtOffset(middle, QAccessible::ParagraphBoundary, &start, &end),
             words + QStringLiteral("\n"));
}

void TestReceiveBoxAccessible::accessibleWordsAndSentences_data()
{
    QTest::addColumn<QString>("text");
    QString prose;
    for (int i = 0; prose.size() < 30000; ++i)
        prose += QStringLiteral("Sentence %1 says \u3053\u308C\u306F %2, then \U0001F600 ends. ")
                     .arg(i)
                     .arg(i * 7);
    QTest::newRow("short") << QStringLiteral("Hello world. How are you?\nFine, thanks! ok");
    QTest::newRow("long line of short sentences") << prose;
    QTest::newRow("Japanese")
        << QStringLiteral(
               "\u3053\u308C\u306F\u30C6\u30B9\u30C8\u3067\u3059\u3002\u6B21\u306E\u6587\u3002")
               .repeated(500);
}

void TestReceiveBoxAccessible::accessibleWordsAndSentences()
{
    // Words and sentences of ordinary length are exactly what the Unicode rules find over the
    // whole text, also on a long line, whether walked or asked from inside.
    QFETCH(QString, text);
    Fixture f;
    f.box->setPlainText(text);
    QAccessibleTextInterface *iface = QAccessible::queryAccessibleInterface(f.box)->textInterface();
    for (const auto &[type, rules] :
         {std::pair{QAccessible::WordBoundary, QTextBoundaryFinder::Word},
          std::pair{QAccessible::SentenceBoundary, QTextBoundaryFinder::Sentence}}) {
        const QList<std::pair<int, int>> expected = segments(text, rules);
        QCOMPARE(walk(iface, type), expected);
        for (qsizetype i = 0; i < expected.size(); i += 37) {
            const auto [from, to] = expected[i];
            int start = -1, end = -1;
            QCOMPARE(iface->textAtOffset((from + to) / 2, type, &start, &end),
                     text.mid(from, to - from));
            QCOMPARE(std::pair(start, end), expected[i]);
        }
    }
}

void TestReceiveBoxAccessible::accessibleSegmentsOfALongRun()
{
    // A run without a boundary of any kind: it comes in bounded pieces that join on, and each
    // piece is the same whichever of its offsets it is asked from.
    Fixture f;
    const QString run
        = QStringLiteral("ab").repeated(20000) + QStringLiteral(" \u00E9t\u00E9").repeated(10);
    f.box->setPlainText(run);
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(f.box)->textInterface();
    for (const auto type : {QAccessible::WordBoundary, QAccessible::SentenceBoundary}) {
        const QList<std::pair<int, int>> pieces = walk(text, type);
        QVERIFY(!pieces.isEmpty());
        QCOMPARE(pieces.first().first, 0);
        QCOMPARE(pieces.last().second, int(run.size()));
        for (const auto &[from, to] : pieces) {
            QVERIFY2(to - from <= 3 * 4096, qPrintable(QStringLiteral("%1..%2").arg(from).arg(to)));
            for (const int at : {from, (from + to) / 2, to - 1}) {
                int start = -1, end = -1;
                QCOMPARE(text->textAtOffset(at, type, &start, &end), run.mid(from, to - from));
                QCOMPARE(std::pair(start, end), std::pair(from, to));
            }
        }
        // The words after the run are whole.
        int start = -1, end = -1;
        QCOMPARE(text->textAtOffset(int(run.size()) - 2, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("\u00E9t\u00E9"));
    }
}

namespace {

// What the box told the accessibility framework, as text.
QStringList announced;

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
        announced << QStringLiteral("caret %1")
                         .arg(static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition());
        break;
    case QAccessible::TextSelectionChanged: {
        const auto *e = static_cast<QAccessibleTextSelectionEvent *>(event);
        announced << QStringLiteral("select %1-%2 caret %3")
                         .arg(e->selectionStart())
                         .arg(e->selectionEnd())
                         .arg(e->cursorPosition());
        break;
    }
    case QAccessible::TextUpdated: {
        const auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        announced << QStringLiteral("replace %1 %2 by %3")
                         .arg(e->changePosition())
                         .arg(e->textRemoved(), e->textInserted());
        break;
    }
    default: break;
    }
}

} // namespace

void TestReceiveBoxAccessible::accessibleNotifications()
{
    Fixture f;
    QVERIFY(f.show());
    ReceiveBoxAccessible::setListener(noteAnnouncement);
    const auto restore = qScopeGuard([] { ReceiveBoxAccessible::setListener(nullptr); });
    announced.clear();
    // Offsets in UTF-16 units: the emoji counts two.
    run(f.box,
        {"!old", "!a\U0001F600b", "<cd", "=x", "Backspace", "Ctrl+Home", "Right", "Shift+Right",
         "Shift+Right", "Left", "Ctrl+A", "Delete"});
    QCOMPARE(
        announced,
        (QStringList{
            QStringLiteral("replace 0  by old"), QStringLiteral("replace 0 old by a\U0001F600b"),
            QStringLiteral("insert 4 cd"),        // arrived at the end
            QStringLiteral("insert 0 x"),         // typed at the caret, at the start
            QStringLiteral("remove 0 x"),         // Backspace
            QStringLiteral("caret 0"),            // ctrl+Home
            QStringLiteral("caret 1"),            // Right
            QStringLiteral("select 1-3 caret 3"), // Shift+Right over the emoji
            QStringLiteral("select 1-4 caret 4"),
            QStringLiteral("select 1-1 caret 1"),      // Left: to the selection's start
            QStringLiteral("select 0-6 caret 6"),      // ctrl+A
            QStringLiteral("remove 0 a\U0001F600bcd"), // Delete
        }));
    // Taking away more than a screen reader is told of: it hears of the start of it.
    f.box->setPlainText(QString(ReceiveBoxAccessible::ValueLimit + 10, QLatin1Char('z')));
    announced.clear();
    f.box->selectAll();
    f.box->insertText(QString());
    QCOMPARE(announced.last(),
             QStringLiteral("remove 0 ")
                 + QString(ReceiveBoxAccessible::ValueLimit, QLatin1Char('z')));
}

QTEST_MAIN(TestReceiveBoxAccessible)
#include "test_receive_box_accessible.moc"
