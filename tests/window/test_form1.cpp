// The window Form1 on a pseudo-terminal standing in for port 1, with its message boxes recorded.
#include "serial/comm_error.h"
#include "serial/termios_device.h"
#include "support/counting_device.h"
#include "support/display_cases.h"
#include "support/fake_texts.h"
#include "support/pty_pair.h"
#include "support/scripted_device.h"
#include "window/app_icon.h"
#include "window/form1.h"
#include "window/qt_message_boxes.h"
#include "textview/receive_box.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace {

// A Form1 whose port 1 is the slave of `pty` (replaceable, as a new adapter would be) and whose
// boxes are recorded. It counts the devices it makes, so a test sees whether an open was tried.
struct Window
{
    std::unique_ptr<PtyPair> pty = std::make_unique<PtyPair>();
    FakeBoxes boxes;
    int devicesMade = 0;
    qint64 bytesRead = 0; // by the control, over all its opens
    Form1 form{boxes, [this](int port) { return port == 1 && pty ? pty->slavePath() : QString(); },
               [this] {
                   ++devicesMade;
                   return std::make_unique<CountingDevice<TermiosDevice>>(bytesRead);
               }};

    QString slavePath() const { return pty->slavePath(); }

    // Shows the window (which loads it) and waits until it has the focus.
    [[nodiscard]] bool show()
    {
        form.show();
        return QTest::qWaitForWindowActive(&form);
    }

    // Types `text` into the send box and presses the button.
    void send(const QString &text)
    {
        form.Text1->setPlainText(text);
        QTest::mouseClick(form.Command1, Qt::LeftButton);
    }
};

// How a text gets into a box, as a person would put it there.
enum class Entry {
    Keys, // one key press per character, as a keyboard layout with that character gives it; LF is Return
    InputMethod, // one commit of an input method, as Japanese is typed
    Paste,       // Ctrl+V of the text from the clipboard
};

void enter(QPlainTextEdit *box, const QString &text, Entry how)
{
    box->setFocus(Qt::OtherFocusReason);
    switch (how) {
    case Entry::Keys:
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
            const QString key = text.mid(i, n);
            i += n;
            if (key == QStringLiteral("\n")) {
                QTest::keyClick(box, Qt::Key_Return);
                continue;
            }
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
            QApplication::sendEvent(box, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, key);
            QApplication::sendEvent(box, &release);
        }
        break;
    case Entry::InputMethod: {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(box, &commit);
        break;
    }
    case Entry::Paste:
        QApplication::clipboard()->setText(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        break;
    }
}

// Another program's descriptor on a device, holding (or trying to take) its exclusive lock.
class Holder
{
public:
    explicit Holder(const QString &path)
        : m_fd(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~Holder() { release(); }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;

    bool isValid() const { return m_fd >= 0; }
    bool tryLock() { return m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Message boxes whose first box stays open, running an event loop of its own as a modal box does,
// until end() is called; `opened` runs as it opens. Later boxes close at once.
class HeldBoxes : public MessageBoxes
{
public:
    void msgBox(const QString &prompt, msgbox::Style style, const QString &title) override
    {
        shown.append({prompt, style, title});
        if (shown.size() == 1) {
            QEventLoop loop;
            m_loop = &loop;
            if (opened)
                opened();
            loop.exec();
            m_loop = nullptr;
        }
    }
    bool isOpen() const { return m_loop != nullptr; }
    void end()
    {
        if (m_loop)
            m_loop->quit();
    }

    QList<ShownBox> shown;
    std::function<void()> opened;

private:
    QEventLoop *m_loop = nullptr;
};

QString firstDifference(const QString &actual, const QString &expected)
{
    qsizetype i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
        ++i;
    return QStringLiteral(
               "%1 characters, %2 expected; first difference at %3: \"%4\" instead of \"%5\"")
        .arg(actual.size())
        .arg(expected.size())
        .arg(i)
        .arg(actual.mid(i, 40), expected.mid(i, 40));
}

// Lets queued work run so that anything that should not happen would have had its chance.
void settle()
{
    QTest::qWait(50);
}

QStringList lines(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("line %1").arg(i);
    return out;
}

} // namespace

class TestForm1 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void beforeLoadEachTextIsItsName();
    void loadSetsTextsAndConfiguresPortWithoutOpening();
    void geometry_data();
    void geometry();
    void controlsDoNotOverlapAndStayOnResize();
    void tabOrder_data();
    void tabOrder();
    void enterAddsLineBreakAndSendsNothing_data();
    void enterAddsLineBreakAndSendsNothing();
    void pasteIntoSendBox_data();
    void pasteIntoSendBox();
    void labelsAreBuddiesAndTextsFit();
    void screenReadersMeetAFrame();

    void clickSendsTextAndShowsAnswer();
    void sendsTextAsEntered_data();
    void sendsTextAsEntered();
    void receivedTextDisplay_data();
    void receivedTextDisplay();
    void appendKeepsCaretAndSelection_data();
    void appendKeepsCaretAndSelection();
    void appendFollowsCaretAtEnd();

    void refusedOpenShowsOneBoxAndKeepsTexts();
    void lineErrorShowsCriticalBox_data();
    void lineErrorShowsCriticalBox();
    void hangUpIsReportedOnceAndNextClickReopens();
    void clickRightAfterHangUpComesAfterTextAndLoss();
    void textKeepsArrivingWhileABoxIsOpen();
    void closingWindowClosesOpenPort();
    void closingWindowLeavesNeverOpenedPortAlone();

    void messageBoxBuild_data();
    void messageBoxBuild();
    void iconSizes();
};

void TestForm1::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    QApplication::setQuitOnLastWindowClosed(false);
    Window probe;
    QVERIFY2(probe.pty->isValid(), "no pseudo-terminal available");
}

void TestForm1::beforeLoadEachTextIsItsName()
{
    Window w;
    QCOMPARE(w.form.Label1->text(), QStringLiteral("Label1"));
    QCOMPARE(w.form.Label2->text(), QStringLiteral("Label2"));
    QCOMPARE(w.form.Label3->text(), QStringLiteral("Label3"));
    QCOMPARE(w.form.Text1->toPlainText(), QStringLiteral("Text1"));
    QCOMPARE(w.form.Text2->toPlainText(), QStringLiteral("Text2"));
    QCOMPARE(w.form.Command1->text(), QStringLiteral("Command1"));
    QCOMPARE(w.form.MSComm1->objectName(), QStringLiteral("MSComm1"));
}

void TestForm1::loadSetsTextsAndConfiguresPortWithoutOpening()
{
    Window w;
    QVERIFY(w.show());
    QCOMPARE(w.form.Text1->toPlainText(), QString());
    QCOMPARE(w.form.Text2->toPlainText(), QString());
    QCOMPARE(w.form.Label1->text(), QStringLiteral("送信文字"));
    QCOMPARE(w.form.Label2->text(), QStringLiteral("受信文字"));
    QCOMPARE(w.form.Label3->text(), QStringLiteral("簡易通信テストプログラム MSComm"));
    QCOMPARE(w.form.Command1->text(), QStringLiteral("通信テスト開始"));
    QCOMPARE(w.form.windowTitle(), QStringLiteral("Form1"));

    const SerialControl &comm = *w.form.MSComm1;
    QCOMPARE(comm.CommPort(), short(1));
    QCOMPARE(comm.Settings(), QStringLiteral("9600,n,8,1"));
    QCOMPARE(comm.RThreshold(), short(1));
    QCOMPARE(comm.SThreshold(), short(1));
    QVERIFY(!comm.PortOpen());
    QCOMPARE(w.devicesMade, 0);
    QVERIFY(w.boxes.shown.isEmpty());

    // Showing again (after a hide) does not load again.
    w.form.Text1->setPlainText(QStringLiteral("typed"));
    w.form.hide();
    QVERIFY(w.show());
    QCOMPARE(w.form.Text1->toPlainText(), QStringLiteral("typed"));
}

void TestForm1::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("Label3") << QStringLiteral("Label3") << QRect(32, 8, 201, 33);
    QTest::newRow("Label1") << QStringLiteral("Label1") << QRect(32, 64, 89, 17);
    QTest::newRow("Text1") << QStringLiteral("Text1") << QRect(32, 88, 249, 57);
    QTest::newRow("Label2") << QStringLiteral("Label2") << QRect(32, 152, 97, 17);
    QTest::newRow("Text2") << QStringLiteral("Text2") << QRect(32, 176, 249, 57);
    QTest::newRow("Command1") << QStringLiteral("Command1") << QRect(152, 256, 137, 25);
}

void TestForm1::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    Window w;
    QVERIFY(w.show());
    QCOMPARE(w.form.size(), QSize(312, 298));
    const auto *control = w.form.findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(control);
    QCOMPARE(control->geometry(), rect);
    QVERIFY(control->isVisible());
}

void TestForm1::controlsDoNotOverlapAndStayOnResize()
{
    Window w;
    QVERIFY(w.show());
    const QList<QWidget *> controls{w.form.Label3, w.form.Label1, w.form.Text1,
                                    w.form.Label2, w.form.Text2,  w.form.Command1};
    QList<QRect> before;
    for (const QWidget *c : controls)
        before << c->geometry();
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QVERIFY2(w.form.rect().contains(before[i]), qPrintable(controls[i]->objectName()));
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            QVERIFY2(!before[i].intersects(before[j]),
                     qPrintable(controls[i]->objectName() + QStringLiteral(" overlaps ")
                                + controls[j]->objectName()));
    }

    w.form.resize(640, 480);
    QTRY_COMPARE(w.form.size(), QSize(640, 480));
    for (qsizetype i = 0; i < controls.size(); ++i)
        QCOMPARE(controls[i]->geometry(), before[i]);
}

void TestForm1::tabOrder_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QString>("to");
    QTest::newRow("Text1 to Text2") << QStringLiteral("Text1") << false << QStringLiteral("Text2");
    QTest::newRow("Text2 to Command1")
        << QStringLiteral("Text2") << false << QStringLiteral("Command1");
    QTest::newRow("Command1 back to Text1")
        << QStringLiteral("Command1") << false << QStringLiteral("Text1");
    QTest::newRow("Shift+Tab Text1 to Command1")
        << QStringLiteral("Text1") << true << QStringLiteral("Command1");
    QTest::newRow("Shift+Tab Command1 to Text2")
        << QStringLiteral("Command1") << true << QStringLiteral("Text2");
    QTest::newRow("Shift+Tab Text2 to Text1")
        << QStringLiteral("Text2") << true << QStringLiteral("Text1");
}

void TestForm1::tabOrder()
{
    QFETCH(QString, from);
    QFETCH(bool, backwards);
    QFETCH(QString, to);
    Window w;
    QVERIFY(w.show());
    QTRY_COMPARE(QApplication::focusWidget(),
                 static_cast<QWidget *>(w.form.Text1)); // focus starts here
    for (QLabel *label : {w.form.Label1, w.form.Label2, w.form.Label3})
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);

    auto *start = w.form.findChild<QWidget *>(from, Qt::FindDirectChildrenOnly);
    QVERIFY(start);
    start->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), start);
    if (backwards)
        QTest::keyClick(start, Qt::Key_Backtab, Qt::ShiftModifier);
    else
        QTest::keyClick(start, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), to);
    QCOMPARE(w.form.Text1->toPlainText(), QString()); // the key moved the focus and typed nothing
    QCOMPARE(w.form.Text2->toPlainText(), QString());
}

void TestForm1::enterAddsLineBreakAndSendsNothing_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    QTest::newRow("Return in Text1") << QStringLiteral("Text1") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter in Text1") << QStringLiteral("Text1") << int(Qt::Key_Enter);
    QTest::newRow("Return in Text2") << QStringLiteral("Text2") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter in Text2") << QStringLiteral("Text2") << int(Qt::Key_Enter);
}

void TestForm1::enterAddsLineBreakAndSendsNothing()
{
    QFETCH(QString, box);
    QFETCH(int, key);
    Window w;
    QVERIFY(w.show());
    QVERIFY(!w.form.Command1->isDefault());
    QVERIFY(!w.form.Command1->autoDefault());

    auto *edit = w.form.findChild<QWidget *>(box, Qt::FindDirectChildrenOnly);
    QVERIFY(edit);
    const auto text = [edit] {
        if (const auto *send = qobject_cast<QPlainTextEdit *>(edit))
            return send->toPlainText();
        return qobject_cast<ReceiveBox *>(edit)->toPlainText();
    };
    edit->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QTest::keyClicks(edit, QStringLiteral("c"));
    QCOMPARE(text(), QStringLiteral("ab\nc"));

    settle();
    QVERIFY(!w.form.MSComm1->PortOpen());
    QCOMPARE(w.devicesMade, 0);
    QCOMPARE(w.pty->received(), QByteArray());
    QVERIFY(w.boxes.shown.isEmpty());
}

void TestForm1::pasteIntoSendBox_data()
{
    QTest::addColumn<QString>("format"); // empty: a clipboard with no format at all
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << QStringLiteral("text/plain;charset=utf-8") << QByteArray("送信 text")
                          << QStringLiteral("kept送信 text");
    // What the box is given when the clipboard's owner has gone or answers too late, or when
    // nobody owns the clipboard: the paste inserts nothing, and the program goes on.
    QTest::newRow("no format") << QString() << QByteArray() << QStringLiteral("kept");
    QTest::newRow("no text") << QStringLiteral("application/octet-stream") << QByteArray("\x01\x02")
                             << QStringLiteral("kept");
}

void TestForm1::pasteIntoSendBox()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    Window w;
    QVERIFY(w.show());
    QPlainTextEdit *box = w.form.Text1;
    box->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), box);
    QTest::keyClicks(box, QStringLiteral("kept"));

    auto *clip = new QMimeData;
    if (!format.isEmpty())
        clip->setData(format, data);
    QGuiApplication::clipboard()->setMimeData(clip);
    const auto emptyClipboard = qScopeGuard([] { QGuiApplication::clipboard()->clear(); });
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier); // the keys
    QCOMPARE(box->toPlainText(), expected);
    box->setPlainText(QStringLiteral("kept"));
    box->moveCursor(QTextCursor::End);
    box->paste(); // the context menu's way
    QCOMPARE(box->toPlainText(), expected);
    QVERIFY(w.boxes.shown.isEmpty());
}

void TestForm1::screenReadersMeetAFrame()
{
    Window w;
    QVERIFY(w.show());
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&w.form);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Form1"));
    QCOMPARE(QAccessible::queryAccessibleInterface(w.form.Text2)->role(),
             QAccessible::EditableText);
}

void TestForm1::labelsAreBuddiesAndTextsFit()
{
    Window w;
    QVERIFY(w.show());
    QCOMPARE(w.form.Label1->buddy(), static_cast<QWidget *>(w.form.Text1));
    QCOMPARE(w.form.Label2->buddy(), static_cast<QWidget *>(w.form.Text2));
    QVERIFY(w.form.Label3->wordWrap());

    if (QFontDatabase::families(QFontDatabase::Japanese).isEmpty())
        QSKIP("No font with Japanese characters is installed (fonts-noto-cjk): the fit of the "
              "Japanese texts cannot be checked");

    const auto fitsIn = [](const QWidget *control, const QRect &needed, const QRect &room) {
        return std::pair{needed.width() <= room.width() && needed.height() <= room.height(),
                         QStringLiteral("%1 needs %2x%3, has %4x%5")
                             .arg(control->objectName())
                             .arg(needed.width())
                             .arg(needed.height())
                             .arg(room.width())
                             .arg(room.height())};
    };
    // Label3 wraps its text within its width; all of its lines fit its height.
    {
        const QLabel *label = w.form.Label3;
        const QRect room = label->contentsRect();
        const QRect needed
            = QFontMetrics(label->font())
                  .boundingRect(room, int(label->alignment()) | Qt::TextWordWrap, label->text());
        const auto [ok, why] = fitsIn(label, needed, room);
        QVERIFY2(ok, qPrintable(why));
    }
    // The others fit on one line: the text's extent (with the fallback font's ascent and descent
    // where the widget's own font has no Japanese characters) within the room the control gives
    // its text.
    for (const QLabel *label : {w.form.Label1, w.form.Label2}) {
        const auto [ok, why] = fitsIn(
            label, QFontMetrics(label->font()).boundingRect(label->text()), label->contentsRect());
        QVERIFY2(ok, qPrintable(why));
    }
    {
        const QPushButton *button = w.form.Command1;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room
            = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const auto [ok, why]
            = fitsIn(button, QFontMetrics(button->font()).boundingRect(button->text()), room);
        QVERIFY2(ok, qPrintable(why));
    }
}

void TestForm1::clickSendsTextAndShowsAnswer()
{
    Window w;
    QVERIFY(w.show());
    w.form.Text2->setPlainText(QStringLiteral("old answer"));
    w.send(QStringLiteral("ping 通信\nsecond line"));
    QCOMPARE(w.form.Text2->toPlainText(), QString()); // emptied at once
    QVERIFY(w.form.MSComm1->PortOpen());
    QTRY_COMPARE(w.pty->received(), QByteArray("ping \xe9\x80\x9a\xe4\xbf\xa1\nsecond line\r"));
    QCOMPARE(w.form.Text1->toPlainText(), QStringLiteral("ping 通信\nsecond line")); // kept

    QVERIFY(w.pty->write("pong 受信"));
    QTRY_COMPARE(w.form.Text2->toPlainText(), QStringLiteral("pong 受信"));

    // The second click uses the open port and empties the box again.
    w.pty->clearReceived();
    w.send(QStringLiteral("again"));
    QCOMPARE(w.form.Text2->toPlainText(), QString());
    QTRY_COMPARE(w.pty->received(), QByteArray("again\r"));
    QCOMPARE(w.devicesMade, 1);
    QVERIFY(w.boxes.shown.isEmpty());
}

void TestForm1::sendsTextAsEntered_data()
{
    QTest::addColumn<QString>("entered");
    QTest::addColumn<Entry>("how");
    QTest::addColumn<int>("lines"); // lines of the send box once the text is in
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("no-break space") << QStringLiteral("a\u00A0b") << Entry::Keys << 1
                                    << QByteArray("a\xC2\xA0"
                                                  "b\r");
    QTest::newRow("line separator: a break within the line, sent as it is")
        << QStringLiteral("a\u2028b") << Entry::Keys << 1
        << QByteArray("a\xE2\x80\xA8"
                      "b\r");
    QTest::newRow("byte order mark") << QStringLiteral("\uFEFFa") << Entry::Keys << 1
                                     << QByteArray("\xEF\xBB\xBF"
                                                   "a\r");
    QTest::newRow("right-to-left override") << QStringLiteral("a\u202Eb") << Entry::Keys << 1
                                            << QByteArray("a\xE2\x80\xAE"
                                                          "b\r");
    QTest::newRow("emoji, a surrogate pair")
        << QStringLiteral("\U0001F600") << Entry::Keys << 1 << QByteArray("\xF0\x9F\x98\x80\r");
    QTest::newRow("Japanese through an input method")
        << QStringLiteral("通信テスト") << Entry::InputMethod << 1
        << QByteArray("\xE9\x80\x9A\xE4\xBF\xA1\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\r");
    QTest::newRow("several lines typed with Return")
        << QStringLiteral("one\ntwo\n\nfour") << Entry::Keys << 4
        << QByteArray("one\ntwo\n\nfour\r");
    QTest::newRow("tab, pasted (the Tab key moves the focus)")
        << QStringLiteral("a\tb") << Entry::Paste << 1 << QByteArray("a\tb\r");
    QTest::newRow("pasted lines: CR LF, CR and LF each make one line break, sent as LF")
        << QStringLiteral("a\r\nb\rc\nd") << Entry::Paste << 4 << QByteArray("a\nb\nc\nd\r");
    QTest::newRow("all at once, pasted")
        << QStringLiteral("a\u00A0b\u2028\uFEFF\t通信\U0001F600\nz") << Entry::Paste << 2
        << QByteArray("a\xC2\xA0"
                      "b\xE2\x80\xA8\xEF\xBB\xBF\t\xE9\x80\x9A\xE4\xBF\xA1\xF0\x9F\x98\x80\nz\r");
    QTest::newRow("all at once, through an input method")
        << QStringLiteral("a\u00A0b\u2028\uFEFF通信\U0001F600") << Entry::InputMethod << 1
        << QByteArray("a\xC2\xA0"
                      "b\xE2\x80\xA8\xEF\xBB\xBF\xE9\x80\x9A\xE4\xBF\xA1\xF0\x9F\x98\x80\r");
    QTest::newRow("empty box: one CR") << QString() << Entry::Keys << 1 << QByteArray("\r");

    // What the box itself does with what it cannot hold as a character. It takes a paragraph
    // separator as a line break, the same as Return: the box shows a new line and the send
    // text has one, so it goes out as LF like every line break of the box, not as U+2029.
    QTest::newRow("paragraph separator, typed: a line break, sent as LF")
        << QStringLiteral("a\u2029b") << Entry::Keys << 2 << QByteArray("a\nb\r");
    QTest::newRow("paragraph separator, pasted: a line break, sent as LF")
        << QStringLiteral("a\u2029b") << Entry::Paste << 2 << QByteArray("a\nb\r");
    // U+FDD0 and U+FDD1 mark frames inside the box's document: pasted, each becomes a line break
    // there (and so LF); as keys, the box refuses them like any other noncharacter.
    QTest::newRow("U+FDD0, pasted: a line break")
        << QStringLiteral("a\uFDD0b") << Entry::Paste << 2 << QByteArray("a\nb\r");
    QTest::newRow("U+FDD1, pasted: a line break")
        << QStringLiteral("a\uFDD1b") << Entry::Paste << 2 << QByteArray("a\nb\r");
    QTest::newRow("U+FDD0 and U+FDD1 as keys: refused by the box")
        << QStringLiteral("a\uFDD0\uFDD1b") << Entry::Keys << 1 << QByteArray("ab\r");
}

void TestForm1::sendsTextAsEntered()
{
    QFETCH(QString, entered);
    QFETCH(Entry, how);
    QFETCH(int, lines);
    QFETCH(QByteArray, sent);
    Window w;
    QVERIFY(w.show());
    enter(w.form.Text1, entered, how);
    QCOMPARE(w.form.Text1->document()->blockCount(), lines);
    QTest::mouseClick(w.form.Command1, Qt::LeftButton);
    QTRY_COMPARE(w.pty->received(), sent);
}

void TestForm1::receivedTextDisplay_data()
{
    // Each write is waited for until the box shows what follows it, so the writes reach the
    // window in separate reads.
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("CR") << QList<QByteArray>{"a\rb"} << QStringList{QStringLiteral("a\nb")};
    QTest::newRow("LF") << QList<QByteArray>{"a\nb"} << QStringList{QStringLiteral("a\nb")};
    QTest::newRow("CR LF") << QList<QByteArray>{"a\r\nb"} << QStringList{QStringLiteral("a\nb")};
    QTest::newRow("CR and LF in separate writes")
        << QList<QByteArray>{"a\r", "\nb"}
        << QStringList{QStringLiteral("a\n"), QStringLiteral("a\nb")};
    QTest::newRow("CR, then text, then LF")
        << QList<QByteArray>{"a\r", "b\n"}
        << QStringList{QStringLiteral("a\n"), QStringLiteral("a\nb\n")};
    QTest::newRow("two CRs are two breaks")
        << QList<QByteArray>{"a\r\rb"} << QStringList{QStringLiteral("a\n\nb")};
    QTest::newRow("LF CR is two breaks")
        << QList<QByteArray>{"a\n\rb"} << QStringList{QStringLiteral("a\n\nb")};
    QTest::newRow("CR LF CR LF") << QList<QByteArray>{"a\r\n\r\nb"}
                                 << QStringList{QStringLiteral("a\n\nb")};
    // Every kind of character, as the display shows it, sent down the line in one write.
    for (const DisplayCase &c : displayCases())
        QTest::newRow(c.name) << QList<QByteArray>{c.received.toUtf8()} << QStringList{c.shown};
}

void TestForm1::receivedTextDisplay()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QStringList, shown);
    QCOMPARE(writes.size(), shown.size());
    Window w;
    QVERIFY(w.show());
    w.send(QStringLiteral("?"));
    QTRY_COMPARE(w.pty->received(), QByteArray("?\r"));
    for (qsizetype i = 0; i < writes.size(); ++i) {
        QVERIFY(w.pty->write(writes[i]));
        QTRY_COMPARE(w.form.Text2->toPlainText(), shown[i]);
    }
    // Nothing shows as rich text: the box holds exactly one line per line break.
    QCOMPARE(w.form.Text2->lineCount(), shown.last().count(QLatin1Char('\n')) + 1);
}

void TestForm1::appendKeepsCaretAndSelection_data()
{
    // Positions in the 30 lines "line 1" .. "line 30"; -1 stands for their end.
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::newRow("caret in the middle") << 16 << 16;
    QTest::newRow("selection in the middle") << 16 << 24;
    QTest::newRow("selection in the middle, made backwards") << 24 << 16;
    QTest::newRow("selection up to the end") << 16 << -1;
    QTest::newRow("selection from the end, made backwards") << -1 << 16;
    QTest::newRow("everything selected") << 0 << -1;
}

void TestForm1::appendKeepsCaretAndSelection()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    Window w;
    QVERIFY(w.show());
    w.send(QStringLiteral("list"));
    const QString first = lines(1, 30).join(QLatin1Char('\n'));
    QVERIFY(w.pty->write(first.toUtf8()));
    QTRY_COMPARE(w.form.Text2->toPlainText(), first);
    if (anchor < 0)
        anchor = int(first.size());
    if (position < 0)
        position = int(first.size());

    ReceiveBox *box = w.form.Text2;
    box->setSelection(anchor, position);
    const QString selected = box->selectedText();
    QCOMPARE(selected, first.mid(qMin(anchor, position), qAbs(position - anchor)));
    QVERIFY2(box->firstVisiblePosition() > 0 || !box->endVisible(),
             "the box does not hold more lines than it shows");
    const qint64 scrolled = box->firstVisiblePosition();

    const QString more = QStringLiteral("\n") + lines(31, 60).join(QLatin1Char('\n'));
    QVERIFY(w.pty->write(more.toUtf8()));
    QTRY_COMPARE(w.form.Text2->toPlainText(), first + more);
    QCOMPARE(box->anchorPosition(), anchor);
    QCOMPARE(box->cursorPosition(), position);
    QCOMPARE(box->selectedText(), selected);
    QCOMPARE(box->firstVisiblePosition(), scrolled); // the view stays with the caret or selection
}

void TestForm1::appendFollowsCaretAtEnd()
{
    Window w;
    QVERIFY(w.show());
    w.send(QStringLiteral("list"));
    ReceiveBox *box = w.form.Text2;
    QString all;
    // Many small arrivals, each waited for: the newest line stays in view after every one.
    for (int i = 1; i <= 25; ++i) {
        const QString line = QStringLiteral("line %1\r\n").arg(i);
        QVERIFY(w.pty->write(line.toUtf8()));
        all += QStringLiteral("line %1\n").arg(i);
        QTRY_COMPARE(box->toPlainText(), all);
        QCOMPARE(box->cursorPosition(), box->store().size());
        QVERIFY(box->endVisible());
    }
    QVERIFY2(box->firstVisiblePosition() > 0, "the box does not hold more lines than it shows");
    // The last line is inside the visible part of the box.
    const QRect caret = box->cursorRect();
    QVERIFY2(box->viewport()->rect().contains(caret),
             qPrintable(QStringLiteral("caret at y %1, viewport height %2")
                            .arg(caret.y())
                            .arg(box->viewport()->height())));
}

void TestForm1::refusedOpenShowsOneBoxAndKeepsTexts()
{
    Window w;
    QVERIFY(w.show());
    Holder other(w.slavePath());
    QVERIFY(other.tryLock());

    w.form.Text2->setPlainText(QStringLiteral("kept answer"));
    w.send(QStringLiteral("must wait"));
    QCOMPARE(w.boxes.shown.size(), 1);
    const ShownBox box = w.boxes.shown.first();
    QCOMPARE(box.style, 16);
    QCOMPARE(box.title, QStringLiteral("Quillet"));
    QVERIFY2(box.prompt.contains(QString::number(CommError::PortBusy)), qPrintable(box.prompt));
    QVERIFY2(box.prompt.contains(w.slavePath()), qPrintable(box.prompt));
    QVERIFY(!w.form.MSComm1->PortOpen());
    QCOMPARE(w.form.Text1->toPlainText(), QStringLiteral("must wait"));
    QCOMPARE(w.form.Text2->toPlainText(), QStringLiteral("kept answer"));
    settle();
    QCOMPARE(w.pty->received(), QByteArray());
    QCOMPARE(w.boxes.shown.size(), 1);

    // Once the other program lets go, the next press works.
    other.release();
    QTest::mouseClick(w.form.Command1, Qt::LeftButton);
    QTRY_COMPARE(w.pty->received(), QByteArray("must wait\r"));
    QVERIFY(w.form.MSComm1->PortOpen());
    QCOMPARE(w.form.Text2->toPlainText(), QString());
    QCOMPARE(w.boxes.shown.size(), 1);
}

void TestForm1::lineErrorShowsCriticalBox_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("received");
    QTest::newRow("byte in error (1004)")
        << QByteArray("a\xff\x00"
                      "b",
                      4)
        << QStringLiteral("フレーム エラー") << QStringLiteral("a?");
    QTest::newRow("break (1001)") << QByteArray("a\xff\x00\x00", 4)
                                  << QStringLiteral("中断信号を受信") << QStringLiteral("a");
}

void TestForm1::lineErrorShowsCriticalBox()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(QString, received);
    auto line = std::make_shared<ScriptedLine>();
    FakeBoxes boxes;
    Form1 form(
        boxes, [](int) { return QStringLiteral("/dev/scripted0"); },
        [line] { return std::make_unique<ScriptedDevice>(line); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Text1->setPlainText(QStringLiteral("x"));
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    QVERIFY(line->isOpen);
    QCOMPARE(line->written, QByteArray("x\r"));

    line->pushData(bytes);
    QTRY_COMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().prompt, message);
    QCOMPARE(boxes.shown.first().style, 16);
    QCOMPARE(boxes.shown.first().title, QString()); // the real box puts in the program's name
    QTRY_COMPARE(form.Text2->toPlainText(), received);
    QVERIFY(form.MSComm1->PortOpen()); // a line error does not close the port
    settle();
    QCOMPARE(boxes.shown.size(), 1);
}

void TestForm1::hangUpIsReportedOnceAndNextClickReopens()
{
    Window w;
    QVERIFY(w.show());
    w.send(QStringLiteral("hello"));
    QTRY_COMPARE(w.pty->received(), QByteArray("hello\r"));
    QVERIFY(w.pty->write("arrived"));
    QTRY_COMPARE(w.form.Text2->toPlainText(), QStringLiteral("arrived"));

    const QString lost = w.slavePath();
    w.pty->hangUp();
    QTRY_COMPARE(w.boxes.shown.size(), 1);
    const ShownBox box = w.boxes.shown.first();
    QCOMPARE(box.style, 16);
    QCOMPARE(box.title, QStringLiteral("Quillet"));
    QVERIFY2(box.prompt.contains(QString::number(CommError::HungUp)), qPrintable(box.prompt));
    QVERIFY2(box.prompt.contains(lost), qPrintable(box.prompt));
    QVERIFY(!w.form.MSComm1->PortOpen());
    QCOMPARE(w.form.Text2->toPlainText(), QStringLiteral("arrived"));
    settle();
    QCOMPARE(w.boxes.shown.size(), 1);

    // A new adapter comes in as port 1.
    w.pty = std::make_unique<PtyPair>();
    QVERIFY(w.pty->isValid());
    w.send(QStringLiteral("again"));
    QVERIFY(w.form.MSComm1->PortOpen());
    QTRY_COMPARE(w.pty->received(), QByteArray("again\r"));
    QVERIFY(w.pty->write("answer"));
    QTRY_COMPARE(w.form.Text2->toPlainText(), QStringLiteral("answer"));
    QCOMPARE(w.boxes.shown.size(), 1);
}

void TestForm1::clickRightAfterHangUpComesAfterTextAndLoss()
{
    Window w;
    QVERIFY(w.show());
    w.send(QStringLiteral("hello"));
    QTRY_COMPARE(w.pty->received(), QByteArray("hello\r"));
    // The line's last bytes end in the middle of a character, which the control holds.
    QVERIFY(w.pty->write("abc\xe3\x81"));
    QTRY_COMPARE(w.bytesRead, 5);
    QTRY_COMPARE(w.form.Text2->toPlainText(), QStringLiteral("abc"));

    QStringList journal;
    QObject::connect(w.form.MSComm1, &SerialControl::OnComm, &w.form, [&] {
        journal << QStringLiteral("OnComm %1").arg(w.form.MSComm1->CommEvent());
    });
    w.boxes.journal = &journal;
    w.boxes.whileShown = [&] {
        journal << QStringLiteral("devices made: %1").arg(w.devicesMade);
        QTRY_COMPARE(w.form.Text2->toPlainText(), QStringLiteral("abc\uFFFD"));
    };
    // The user clicks just as the adapter is pulled out: the click is already queued when the
    // control finds the line gone, and whichever runs first, the text and the loss come first.
    struct ClickOnNextRead : QObject
    {
        Window &w;
        bool armed = true;
        explicit ClickOnNextRead(Window &window) : w(window) {}
        // The control's own notifiers, however deep it keeps them.
        static bool isInside(const QObject *o, const QObject *owner)
        {
            while (o && o != owner)
                o = o->parent();
            return o;
        }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (armed && event->type() == QEvent::SockAct && isInside(watched, w.form.MSComm1)) {
                armed = false;
                QMetaObject::invokeMethod(
                    &w.form, [this] { w.send(QStringLiteral("again")); }, Qt::QueuedConnection);
            }
            return false;
        }
    } click(w);
    QCoreApplication::instance()->installEventFilter(&click);
    const QString lost = w.slavePath();
    w.pty->hangUp();
    w.pty = std::make_unique<PtyPair>(); // a new adapter comes in as port 1
    QVERIFY(w.pty->isValid());

    QTRY_COMPARE(w.pty->received(), QByteArray("again\r"));
    QCoreApplication::instance()->removeEventFilter(&click);
    QVERIFY(!click.armed);
    // The held character, then the loss, both before the new open (its send's code 1 may follow).
    QVERIFY2(journal.size() >= 3, qPrintable(journal.join(QLatin1Char('\n'))));
    QCOMPARE(journal[0], QStringLiteral("OnComm 2"));
    QVERIFY2(journal[1].startsWith(QStringLiteral("box:"))
                 && journal[1].contains(QString::number(CommError::HungUp))
                 && journal[1].contains(lost),
             qPrintable(journal[1]));
    QCOMPARE(journal[2], QStringLiteral("devices made: 1"));
    QCOMPARE(w.devicesMade, 2);
    QVERIFY(w.form.MSComm1->PortOpen());
    QCOMPARE(w.form.Text2->toPlainText(),
             QString()); // the click emptied it, after the text was shown
    settle();
    QCOMPARE(w.boxes.shown.size(), 1);
}

void TestForm1::textKeepsArrivingWhileABoxIsOpen()
{
    PtyPair far;
    QVERIFY(far.isValid());
    far.setDraining(false); // the far end takes nothing the window sends until the end
    HeldBoxes boxes;
    Form1 form(
        boxes, [&far](int port) { return port == 1 ? far.slavePath() : QString(); },
        [] { return std::make_unique<TermiosDevice>(); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QByteArray stream;
    QString shown;
    for (int i = 0; stream.size() < 5'000'000; ++i) {
        const QString line = QStringLiteral("%1 受信テスト abcdefghijklmnopqrstuvwxyz\n")
                                 .arg(i, 7, 10, QLatin1Char('0'));
        stream += line.toUtf8();
        shown += line;
    }

    // Once the box is open, the far end writes the stream from a thread of its own (giving up if
    // the window leaves it blocked for seconds), and the box stays open until the far end is done
    // and the receive box holds as much as it wrote.
    std::atomic<bool> written = false;
    std::atomic<bool> writeFailed = false;
    std::thread writer;
    bool writtenWhileOpen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool done = written && form.Text2->store().utf16Size() >= shown.size();
        if (done || writeFailed) {
            writtenWhileOpen = written && boxes.isOpen();
            watch.stop();
            boxes.end();
        }
    });
    boxes.opened = [&] {
        writer = std::thread([&] { (far.write(stream) ? written : writeFailed) = true; });
        watch.start(10);
    };

    // A send that the far end does not take: after a while the line counts as stopped and the
    // "send buffer full" box opens.
    const QString sent(200'000, QLatin1Char('s'));
    form.Text1->setPlainText(sent);
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.shown.isEmpty() && !boxes.isOpen(), 120'000);
    QTRY_VERIFY_WITH_TIMEOUT(written || writeFailed, 120'000); // the window reads on meanwhile
    if (writer.joinable())
        writer.join();

    QCOMPARE(boxes.shown.first().prompt, QStringLiteral("送信バッファがいっぱい"));
    QVERIFY2(writtenWhileOpen, "the far end could not write everything while the box was open");
    const QString received = form.Text2->toPlainText();
    QVERIFY2(received == shown, qPrintable(firstDifference(received, shown)));

    // What was sent waited meanwhile and goes out whole once the far end reads.
    far.setDraining(true);
    QTRY_VERIFY_WITH_TIMEOUT(far.received().size() >= sent.size() + 1, 20'000);
    QVERIFY(far.received() == sent.toUtf8() + '\r');
}

void TestForm1::closingWindowClosesOpenPort()
{
    Window w;
    QVERIFY(w.show());
    w.send(QStringLiteral("bye"));
    QTRY_COMPARE(w.pty->received(), QByteArray("bye\r"));
    Holder other(w.slavePath());
    QVERIFY(other.isValid());
    QVERIFY2(!other.tryLock(), "the open port is not held");

    QVERIFY(w.form.close());
    QVERIFY(!w.form.MSComm1->PortOpen());
    QVERIFY2(other.tryLock(), "closing the window did not let go of the port");
    QVERIFY(w.boxes.shown.isEmpty());
}

void TestForm1::closingWindowLeavesNeverOpenedPortAlone()
{
    Window w;
    QVERIFY(w.show());
    // Another program holds the port: any attempt to open it would be refused with a box.
    Holder other(w.slavePath());
    QVERIFY(other.tryLock());

    QVERIFY(w.form.close());
    QVERIFY(!w.form.MSComm1->PortOpen());
    QCOMPARE(w.devicesMade, 0);
    QVERIFY(w.boxes.shown.isEmpty());
    settle();
    QCOMPARE(w.pty->received(), QByteArray());
}

void TestForm1::messageBoxBuild_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("icon");
    QTest::newRow("16 critical") << 16 << int(QMessageBox::Critical);
    QTest::newRow("0 no icon") << 0 << int(QMessageBox::NoIcon);
}

void TestForm1::messageBoxBuild()
{
    QFETCH(int, style);
    QFETCH(int, icon);
    const auto boxStyle = msgbox::Style(style);
    const QString prompt = QStringLiteral("<b>x</b> フレーム エラー");
    const std::unique_ptr<QMessageBox> box = QtMessageBoxes::build(prompt, boxStyle, QString());
    QCOMPARE(int(box->icon()), icon);
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box->windowTitle(), QStringLiteral("Quillet"));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->text(), prompt);

    const std::unique_ptr<QMessageBox> titled
        = QtMessageBoxes::build(prompt, boxStyle, QStringLiteral("Own title"));
    QCOMPARE(titled->windowTitle(), QStringLiteral("Own title"));
}

void TestForm1::iconSizes()
{
    Window w;
    const QList<QSize> sizes = w.form.windowIcon().availableSizes();
    QVERIFY2(sizes.contains(QSize(16, 16)), "no 16x16 image");
    QVERIFY2(sizes.contains(QSize(32, 32)), "no 32x32 image");
    QCOMPARE(quilletIcon().availableSizes(), sizes);
}

QTEST_MAIN(TestForm1)
#include "test_form1.moc"
