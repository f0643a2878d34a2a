// The real program once on the guest's real UART: Quillet under Xvfb in the emulated machine, its
// port 1 the 8250 UART (the rig binds /dev/ttyS1 over /dev/ttyS0 for this program alone), the far
// end on the host (FarEndLink). A click sends CR, text from the far end shows in the receive box,
// a break opens one box titled "Quillet", and a long stream at a steady rate arrives whole while
// that box stands open. Runs only inside the rig (scripts/drivers-rig).
#include "burst_pattern.h"
#include "desktop.h"
#include "far_end_link.h"
#include "procfs.h"
#include "rig_guest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points inside Form1's client area: the receive box Text2 and the button Command1.
constexpr QPoint kText2{32 + 249 / 2, 176 + 57 / 2};
constexpr QPoint kCommand1{152 + 137 / 2, 256 + 25 / 2};
// One thing seen through the window of the emulated machine, in ms: a bound for what does not come,
// since with the host's cores busy the guest has run at a twentieth of its quiet speed.
constexpr int kStep = 180000;

const QString kUart = QStringLiteral("uart");

// The long stream: 50,000 lines of 43 bytes at 100 kB/s of the host's clock, 21.5 s of arrivals.
constexpr int kLineWidth = 43;
constexpr qsizetype kStreamBytes = qsizetype(50'000) * kLineWidth;
constexpr qint64 kStreamRate = 100'000;
// The stream's bound in ms: QEMU takes it more slowly than it is sent when the host is busy (on
// a loaded 2-core host the guest took it in 110 to 170 s).
constexpr int kStreamLimit = 480000;

// What a process has cost so far: CPU time (ms) and its main thread's voluntary context switches
// (each a wait in its event loop that ended); nothing where /proc does not tell.
struct ProcessCost
{
    double cpuMs = 0;
    qint64 wakeUps = 0;
};

std::optional<ProcessCost> costOf(qint64 pid)
{
    const qint64 cpuNs = procfs::cpuNs(pid);
    if (cpuNs < 0)
        return std::nullopt;
    return ProcessCost{double(cpuNs) / 1e6, procfs::wakeups(pid).main};
}

} // namespace

class TestDriversWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clickAnswerAndBreakOnTheUart();
    void longStreamArrivesWholeUnderABox_data();
    void longStreamArrivesWholeUnderABox();

private:
    // Starts Quillet and finds its window; false with the reason in `why`.
    bool startQuillet(QString &why);
    QString copyOfReceiveBox();
    QStringList boxes()
    {
        return m_desktop.windows(m_quillet.processId(), QStringLiteral("Quillet"));
    }

    FarEndLink m_far;
    Desktop m_desktop;
    QProcess m_quillet;
    QString m_form;
    int m_copies = 0;
};

void TestDriversWindow::initTestCase()
{
    QVERIFY2(insideRigGuest(),
             "not the rig's emulated machine: this test opens serial devices only there");
    QVERIFY2(m_far.valid(),
             "QUILLET_RIG_DIR names no folder: this test runs inside scripts/drivers-rig");
    QVERIFY2(m_far.hello(), qPrintable(m_far.why()));
    // Port 1 is the UART: the rig put ttyS1's node over ttyS0's.
    struct stat port1 = {};
    struct stat uart = {};
    QVERIFY(::stat("/dev/ttyS0", &port1) == 0 && ::stat("/dev/ttyS1", &uart) == 0);
    QVERIFY2(port1.st_rdev == uart.st_rdev, "/dev/ttyS0 is not the UART under test here");
    QVERIFY2(m_far.release(kUart) && m_far.discard(kUart) && m_far.take(kUart),
             qPrintable(m_far.why()));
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
    if (!m_desktop.setClipboard(sentinel) || !m_desktop.focus(m_form)
        || !m_desktop.click(m_form, kText2)
        || !m_desktop.keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}))
        return QStringLiteral("<no copy: %1>").arg(m_desktop.lastError());
    QByteArray got;
    if (!QTest::qWaitFor(
            [&] { return (got = m_desktop.clipboard().value_or(sentinel)) != sentinel; }, 10000))
        return QStringLiteral("<nothing copied>");
    return QString::fromUtf8(got);
}

bool TestDriversWindow::startQuillet(QString &why)
{
    m_quillet.setProcessEnvironment(m_desktop.environment());
    m_quillet.setProcessChannelMode(QProcess::MergedChannels);
    dieWithParent(m_quillet);
    m_quillet.start(QStringLiteral(QUILLET_EXECUTABLE), {});
    if (!m_quillet.waitForStarted(kStep)) {
        why = m_quillet.errorString();
        return false;
    }
    QStringList forms;
    if (!QTest::qWaitFor(
            [&] {
                return !(forms = m_desktop.windows(m_quillet.processId(), QStringLiteral("Form1")))
                            .isEmpty();
            },
            kStep)) {
        why = QStringLiteral("timed out: Quillet's window did not appear");
        return false;
    }
    m_form = forms.first();
    return true;
}

void TestDriversWindow::clickAnswerAndBreakOnTheUart()
{
    QString why;
    QVERIFY2(startQuillet(why), qPrintable(why));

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

    QVERIFY2(m_far.send(kUart, QStringLiteral("こんにちは\r\nworld").toUtf8()),
             qPrintable(m_far.why()));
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
    QVERIFY2(QTest::qWaitFor([&] { return boxes().isEmpty(); }, kStep),
             "timed out: the box did not close");
    QCOMPARE(copyOfReceiveBox(), expected);

    QVERIFY2(m_desktop.close(m_form), qPrintable(m_desktop.lastError()));
    QVERIFY2(m_quillet.waitForFinished(kStep),
             "timed out: Quillet did not end after its window closed");
    QCOMPARE(m_quillet.exitCode(), 0);
}

void TestDriversWindow::longStreamArrivesWholeUnderABox_data()
{
    QTest::addColumn<bool>("underABox");
    QTest::newRow("under a break's box") << true;
    // The same stream with no box open, to compare what the box costs (QUILLET_RIG_COMPARE=1).
    QTest::newRow("without a box") << false;
}

// A break opens its box from inside the pass that read it; while that box stands open, a long
// stream at a steady rate must be read on as fast as it comes, or the kernel's buffers overflow.
void TestDriversWindow::longStreamArrivesWholeUnderABox()
{
    QFETCH(bool, underABox);
    if (!underABox && qEnvironmentVariableIntValue("QUILLET_RIG_COMPARE") == 0)
        QSKIP("a measure for comparison only: QUILLET_RIG_COMPARE=1 runs it");
    QString why;
    QVERIFY2(startQuillet(why), qPrintable(why));
    const auto stop = qScopeGuard([&] {
        m_quillet.kill();
        m_quillet.waitForFinished(kStep);
    });
    QVERIFY2(m_far.discard(kUart) && m_far.take(kUart), qPrintable(m_far.why()));
    QVERIFY(m_desktop.focus(m_form) && m_desktop.click(m_form, kCommand1));
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return !m_far.collect(kUart, 1, std::chrono::milliseconds(1000)).isEmpty(); },
            kStep),
        "timed out: the click did not open the port");
    if (underABox) {
        QVERIFY2(m_far.sendBreak(kUart), qPrintable(m_far.why()));
        QVERIFY2(QTest::qWaitFor([&] { return boxes().size() == 1; }, kStep),
                 "timed out: no box after the break");
    }

    const std::optional<ProcessCost> before = costOf(m_quillet.processId());
    QElapsedTimer streaming;
    streaming.start();
    QVERIFY2(m_far.paced(kUart, kStreamBytes, kLineWidth, kStreamRate), qPrintable(m_far.why()));
    QVERIFY2(m_far.drained(kUart, std::chrono::milliseconds(kStreamLimit)),
             qPrintable(m_far.why()));
    const qint64 ms = streaming.elapsed();
    const std::optional<ProcessCost> after = costOf(m_quillet.processId());
    if (before && after)
        qInfo(
            "%s: %.2f MB taken by the guest in %.1f s (%.0f kB/s); Quillet used %.0f ms of CPU per MB and woke %.0f "
            "times a second",
            underABox ? "under the box" : "without a box", kStreamBytes / 1e6, ms / 1000.0,
            kStreamBytes / double(ms), (after->cpuMs - before->cpuMs) / (kStreamBytes / 1e6),
            double(after->wakeUps - before->wakeUps) * 1000.0 / double(ms));

    // What the kernel dropped is reported in a box of its own, once the break's box is closed.
    QCOMPARE(boxes().size(), underABox ? 1 : 0);
    if (underABox) {
        QVERIFY(m_desktop.focus(boxes().first()) && m_desktop.keys({QStringLiteral("Return")}));
        QVERIFY2(QTest::qWaitFor([&] { return boxes().isEmpty(); }, kStep),
                 "timed out: the box did not close");
    }
    const QString sent = QString::fromLatin1(burstBytes(kStreamBytes, kLineWidth));
    QString shown;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return !boxes().isEmpty()
                         || (shown = copyOfReceiveBox()).size() >= sent.size();
                 },
                 kStep),
             qPrintable(QStringLiteral("timed out: the receive box holds %1 of %2 characters")
                            .arg(shown.size())
                            .arg(sent.size())));
    QVERIFY2(boxes().isEmpty(), "a box after the stream: the kernel dropped some of it");
    if (shown != sent) {
        qsizetype at = 0;
        while (at < shown.size() && at < sent.size() && shown[at] == sent[at])
            ++at;
        QFAIL(qPrintable(
            QStringLiteral(
                "the receive box holds %1 characters, not the %2 sent; they differ from line %3 on")
                .arg(shown.size())
                .arg(sent.size())
                .arg(at / kLineWidth)));
    }
}

QTEST_GUILESS_MAIN(TestDriversWindow)
#include "test_drivers_window.moc"
