// The window on a real port under Windows: Form1 with the Win32 device on the port
// QUILLET_TEST_COM names, whose far end sends every byte back (scripts/windows: COM1 of a fresh
// Wine prefix on a pty). A click sends the send box's Japanese text and CR, and the receive box
// shows exactly what came back, the CR as a line break. With QUILLET_SHOT set, the window is saved
// there as a PNG (the picture of the window under Wine). Without QUILLET_TEST_COM the test skips.
#include "serial/win32_device.h"
#include "support/fake_texts.h"
#include "textview/receive_box.h"
#include "window/form1.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

class TestWin32Window : public QObject
{
    Q_OBJECT
private slots:
    void aClickSendsAndTheEchoShowsExactly();
};

void TestWin32Window::aClickSendsAndTheEchoShowsExactly()
{
    const QString port = qEnvironmentVariable("QUILLET_TEST_COM");
    if (port.isEmpty())
        QSKIP("QUILLET_TEST_COM names no port (scripts/windows sets it under Wine)");
    if (QFontDatabase::families(QFontDatabase::Japanese).isEmpty())
        QSKIP("no font with Japanese characters");

    FakeBoxes boxes;
    Form1 form(
        boxes, [port](int n) { return n == 1 ? port : QString(); },
        [] { return std::make_unique<Win32Device>(); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.Command1->text(), QStringLiteral("通信テスト開始"));

    const QString sent = QStringLiteral("こんにちは、世界。テスト送信 ①②③ ｶﾀｶﾅ");
    form.Text1->setPlainText(sent);
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    // The echoed CR shows as a line break, as the receive box shows every CR.
    QTRY_COMPARE_WITH_TIMEOUT(form.Text2->toPlainText(), sent + QLatin1Char('\n'), 20000);
    QVERIFY2(boxes.shown.isEmpty(),
             boxes.shown.isEmpty() ? "" : qPrintable(boxes.shown.front().prompt));

    if (const QString shot = qEnvironmentVariable("QUILLET_SHOT"); !shot.isEmpty()) {
        QVERIFY(form.grab().save(shot, "PNG"));
        qInfo("the window's font: %s; the boxes': %s", qPrintable(QFontInfo(form.font()).family()),
              qPrintable(QFontInfo(form.Text1->font()).family()));
    }
    form.close(); // closes the port, as closing the window does
    QVERIFY(!form.MSComm1->PortOpen());
}

QTEST_MAIN(TestWin32Window)
#include "test_win32_window.moc"
