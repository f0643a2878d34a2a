// The real program once on the guest's real UART: Quillet under Xvfb in the emulated machine, its
// port 1 the 8250 UART (the rig binds /dev/ttyS1 over /dev/ttyS0 for this program alone), the far
// end on the host (FarEndLink). A click sends CR, text from the far end shows in the receive box,
// a break opens one box titled "Quillet". Runs only inside the rig (scripts/drivers-rig).
#include "desktop.h"
#include "far_end_link.h"
#include "rig_guest.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Points inside Form1's client area: the receive box Text2 and the button Command1.
constexpr QPoint kText2{32 + 249 / 2, 176 + 57 / 2};
constexpr QPoint kCommand1{152 + 137 / 2, 256 + 25 / 2};
// One thing seen through the window of the emulated machine, in ms: a bound for what does not come,
// since with the host's cores busy the guest has run at a twentieth of its quiet speed.
constexpr int kStep = 180000;

const QString kUart = QStringLiteral("uart");

} // namespace

class TestDriversWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clickAnswerAndBreakOnTheUart();

private:
    QString copyOfReceiveBox();
    QStringList boxes() { return m_desktop.windows(m_quillet.processId(), QStringLiteral("Quillet")); }

    FarEndLink m_far;
    Desktop m_desktop;
    QProcess m_quillet;
    QString m_form;
    int m_copies = 0;
};

void TestDriversWindow::initTestCase()
{
    QVERIFY2(insideRigGuest(), "not the rig's emulated machine: this test opens serial devices only there");
    QVERIFY2(m_far.valid(), "QUILLET_RIG_DIR names no folder: this test runs inside scripts/drivers-rig");
    QVERIFY2(m_far.hello(), qPrintable(m_far.why()));
    // Port 1 is the UART: the rig put ttyS1's node over ttyS0's.
    struct stat port1{}, uart{};
    QVERIFY(::stat("/dev/ttyS0", &port1) == 0 && ::stat("/dev/ttyS1", &uart) == 0);
    QVERIFY2(port1.st_rdev == uart.st_rdev, "/dev/ttyS0 is not the UART under test here");
    QVERIFY2(m_far.release(kUart) && m_far.discard(kUart) && m_far.take(kUart), qPrintable(m_far.why()));
    QVERIFY2(m_desktop.start(), qPrintable(m_desktop.lastError()));
}

void TestDriversWindow::cleanupTestCase()
{
    if (m_quillet.state() != QProcess::NotRunning) {
        m_quillet.kill();
        m_quillet.waitForFinished(10000);
    }
    if (QTest::currentTestFailed())
        qWarning().noquote() << "quillet's output:\n" << m_quillet.readAll();
}

QString TestDriversWindow::copyOfReceiveBox()
{
    const QByteArray sentinel = "sentinel " + QByteArray::number(++m_copies);
    if (!m_desktop.setClipboard(sentinel) || !m_desktop.focus(m_form) || !m_desktop.click(m_form, kText2)
        || !m_desktop.keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}))
        return QStringLiteral("<no copy: %1>").arg(m_desktop.lastError());
    QByteArray got;
    if (!QTest::qWaitFor([&] { return (got = m_desktop.clipboard().value_or(sentinel)) != sentinel; }, 10000))
        return QStringLiteral("<nothing copied>");
    return QString::fromUtf8(got);
}

void TestDriversWindow::clickAnswerAndBreakOnTheUart()
{
    m_quillet.setProcessEnvironment(m_desktop.environment());
    m_quillet.setProcessChannelMode(QProcess::MergedChannels);
    dieWithParent(m_quillet);
    m_quillet.start(QStringLiteral(QUILLET_EXECUTABLE), {});
    QVERIFY(m_quillet.waitForStarted(kStep));
    QStringList forms;
    QVERIFY2(QTest::qWaitFor([&] { return !(forms = m_desktop.windows(m_quillet.processId(), QStringLiteral("Form1"))).isEmpty(); }, kStep),
             "timed out: Quillet's window did not appear");
    m_form = forms.first();

    // An empty send box: the click opens port 1 and sends one CR.
    QVERIFY(m_desktop.focus(m_form) && m_desktop.click(m_form, kCommand1));
    QByteArray got;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     got += m_far.take(kUart).value_or(QByteArray());
                     return !got.isEmpty();
                 },
                 kStep),
             "timed out: nothing reached the far end after the click");
    QCOMPARE(got, QByteArray("\r"));
    QVERIFY(boxes().isEmpty());

    QVERIFY2(m_far.send(kUart, QStringLiteral("こんにちは\r\nworld").toUtf8()), qPrintable(m_far.why()));
    const QString expected = QStringLiteral("こんにちは\nworld");
    QString shown;
    QVERIFY2(QTest::qWaitFor([&] { return (shown = copyOfReceiveBox()) == expected; }, kStep),
             qPrintable(QStringLiteral("timed out: the receive box shows \"%1\"").arg(shown)));

    QVERIFY2(m_far.sendBreak(kUart), qPrintable(m_far.why()));
    QStringList shownBoxes;
    QVERIFY2(QTest::qWaitFor([&] { return !(shownBoxes = boxes()).isEmpty(); }, kStep),
             "timed out: no box titled \"Quillet\" after the break");
    QCOMPARE(shownBoxes.size(), 1);
    // The break added nothing to the text.
    QVERIFY(m_desktop.focus(shownBoxes.first()) && m_desktop.keys({QStringLiteral("Return")}));
    QVERIFY2(QTest::qWaitFor([&] { return boxes().isEmpty(); }, kStep), "timed out: the box did not close");
    QCOMPARE(copyOfReceiveBox(), expected);

    QVERIFY2(m_desktop.close(m_form), qPrintable(m_desktop.lastError()));
    QVERIFY2(m_quillet.waitForFinished(kStep), "timed out: Quillet did not end after its window closed");
    QCOMPARE(m_quillet.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestDriversWindow)
#include "test_drivers_window.moc"
