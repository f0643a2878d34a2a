// The real executable on a private X display, its port 1 a pty in a private mount namespace:
// typed into, clicked and read back as a person would, and the faults a person meets on a line.
#include "desktop.h"
#include "port_namespace.h"
#include "port_pty.h"
#include "procfs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <asm/termbits.h> // BOTHER
#include <atomic>
#include <csignal>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Points inside Form1's controls, in its client area: the send box Text1, the receive box Text2
// and the button Command1.
constexpr QPoint kText1{32 + 249 / 2, 88 + 57 / 2};
constexpr QPoint kText2{32 + 249 / 2, 176 + 57 / 2};
constexpr QPoint kCommand1{152 + 137 / 2, 256 + 25 / 2};

// Generous bounds for a loaded two-core machine; a healthy run takes a fraction of each.
constexpr int kStep = 30000;      // one thing seen through the window, in ms
constexpr int kKeyAnswer = 10000; // a key press answered while the window is busy, in ms
constexpr int kPaste = 120000;    // a text pasted into a box, tried again until it is there, in ms
constexpr auto kIdleWindow = 2s;  // how long the hung-up program is watched for spinning
constexpr double kIdleCpuShare = 0.05;

const QString kForm1 = QStringLiteral("Form1");
const QString kBoxTitle = QStringLiteral("Quillet");

// CPU time the process has used so far, user and system, in seconds; negative if unknown.
double cpuSeconds(qint64 pid)
{
    const qint64 ns = procfs::cpuNs(pid);
    return ns < 0 ? -1 : double(ns) / 1e9;
}

// Where two long texts first differ, for a message that does not print megabytes.
QString firstDifference(const QString &got, const QString &expected)
{
    if (got == expected)
        return {};
    qsizetype i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i])
        ++i;
    const auto around = [i](const QString &s) { return s.mid(qMax<qsizetype>(0, i - 20), 60); };
    return QStringLiteral(
               "%1 characters copied, %2 expected; first difference at %3: got \"%4\", expected \"%5\"")
        .arg(got.size())
        .arg(expected.size())
        .arg(i)
        .arg(around(got), around(expected));
}

// Line `n` of a stream whose lines carry their own number, so that order and loss show.
QByteArray numberedLine(qint64 n, int width)
{
    QByteArray line = QByteArray::number(n).rightJustified(7, '0') + ' ';
    for (qsizetype i = line.size(); i < width - 1; ++i)
        line += char('a' + (n + i) % 26);
    return line + '\n';
}

// How another program holds the port.
enum class Hold { Flock, Reader, LockFile };

} // namespace

Q_DECLARE_METATYPE(Hold)

class TestE2e : public QObject
{
    Q_OBJECT

public:
    explicit TestE2e(PortNamespace ns) : m_ns(std::move(ns)) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedTextGoesOutAndAnswerComesBack();
    void heldPortIsReportedAndTriedAgain_data();
    void heldPortIsReportedAndTriedAgain();
    void staleLockFileIsIgnored();
    void pulledAdapterIsReportedOnceAndReopened();
    void burstArrivesWholeWhileKeysGetThrough();
    void receiveBoxKeepsSelectionAndTakesTyping();
    void chosenSettingsAreAppliedAndReadBack_data();
    void chosenSettingsAreAppliedAndReadBack();
    void lineIsGivenBackHoweverTheProgramEnds_data();
    void lineIsGivenBackHoweverTheProgramEnds();
    void oddBytesAreShownAndNothingAfterThemLost_data();
    void oddBytesAreShownAndNothingAfterThemLost();
    void eachEncodingBothWays_data();
    void eachEncodingBothWays();

private:
    // `logRules`: Qt's logging rules for the program (QT_LOGGING_RULES), none by default.
    bool startQuillet(const QStringList &arguments = {}, const QString &logRules = {});
    // Ends the program started by init(), then starts it again on a display of the test's own.
    bool restartOnOwnDisplay();
    // Puts `text` into a box as a paste (the clipboard, then ctrl+V) in place of what it held,
    // and waits until the box holds it.
    bool pasteInto(QPoint box, const QString &text);
    qint64 pid() const { return m_quillet.processId(); }
    bool clickButton() { return m_d->focus(m_form) && m_d->click(m_form, kCommand1); }
    // The text of a box, as ctrl+a, ctrl+c copy it. (An empty box copies nothing: that reads as
    // "<nothing copied>" after a while.)
    QString copyOf(QPoint box);
    // Copies the receive box until it shows `expected`; on failure, m_lastCopy holds what it showed.
    bool receiveBoxShows(const QString &expected);
    // The program's message boxes on screen. (Their text cannot be read from outside: a message
    // box copies it to the clipboard on Windows only. What the report says is checked where the
    // report is made; here it is the box, its title and its count.)
    QStringList reportBoxes() { return m_d->windows(pid(), kBoxTitle); }
    bool dismiss(const QString &box);
    QString copied(const QByteArray &sentinel);

    PortNamespace m_ns;
    Desktop m_desktop;
    std::unique_ptr<Desktop> m_ownDesktop; // a display of one test's own, when it ends the X server
    Desktop *m_d = &m_desktop;             // the display the program is on
    std::unique_ptr<PortPty> m_far;
    QProcess m_quillet;
    QString m_form;
    QTemporaryDir m_logs;
    QString m_log;
    QString m_lastCopy;
    int m_copies = 0;
};

void TestE2e::initTestCase()
{
    if (!m_ns.ready() && !m_ns.permitted())
        QSKIP(qPrintable(
            QStringLiteral("This system gives the test no private mount namespace for port 1 (%1). "
                           "Run it as root, or where user namespaces are allowed.")
                .arg(m_ns.why())));
    QVERIFY2(m_ns.ready(), qPrintable(m_ns.why()));
    for (const char *tool : {"Xvfb", "xdotool", "xclip"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing; scripts/setup test installs it")
                                .arg(QLatin1String(tool))));
    QVERIFY2(QFile::exists(QStringLiteral(QUILLET_EXECUTABLE)), QUILLET_EXECUTABLE " is not built");
    QVERIFY2(m_desktop.start(), qPrintable(m_desktop.lastError()));
}

void TestE2e::init()
{
    m_far = std::make_unique<PortPty>(PortNamespace::PortNode);
    QVERIFY2(m_far->valid(), qPrintable(m_far->why()));
    QVERIFY2(startQuillet(), qPrintable(m_d->lastError()));
}

void TestE2e::cleanup()
{
    // A program that ended of itself in a failed test: how it ended.
    if (QTest::currentTestFailed() && m_quillet.state() == QProcess::NotRunning)
        qWarning("quillet had ended: %s, exit code or signal %d",
                 m_quillet.exitStatus() == QProcess::CrashExit ? "crashed" : "exited",
                 m_quillet.exitCode());
    if (m_quillet.state() != QProcess::NotRunning) {
        m_quillet.kill();
        m_quillet.waitForFinished(10000);
    }
    if (QTest::currentTestFailed()) {
        QFile log(m_log);
        if (log.open(QIODevice::ReadOnly))
            qWarning().noquote() << "quillet's output:\n" << log.readAll();
    }
    m_far.reset();
    m_form.clear();
    m_d = &m_desktop;
    m_ownDesktop.reset();
}

bool TestE2e::startQuillet(const QStringList &arguments, const QString &logRules)
{
    m_log = m_logs.filePath(QStringLiteral("quillet.log"));
    // Settings from a place of the test's own: a setting of the user's must not move port 1.
    QProcessEnvironment env = m_d->environment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_logs.filePath(QStringLiteral("config")));
    if (logRules.isEmpty())
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
    else
        env.insert(QStringLiteral("QT_LOGGING_RULES"), logRules);
    m_quillet.setProcessEnvironment(env);
    m_quillet.setStandardOutputFile(m_log);
    m_quillet.setStandardErrorFile(m_log, QIODevice::Append);
    dieWithParentWithoutCore(m_quillet);
    m_quillet.start(QStringLiteral(QUILLET_EXECUTABLE), arguments);
    if (!m_quillet.waitForStarted(kStep))
        return false;
    QStringList forms;
    if (!QTest::qWaitFor([&] { return !(forms = m_d->windows(pid(), kForm1)).isEmpty(); }, kStep)
        || forms.size() != 1)
        return false;
    m_form = forms.first();
    return true;
}

bool TestE2e::pasteInto(QPoint box, const QString &text)
{
    // Typed keys outside the keyboard map can be lost on a busy machine (xdotool maps them one at
    // a time); a paste carries any text whole. A paste can be lost too, where the clipboard's
    // owner is too slow to answer the program (Qt waits five seconds for it): tried again until
    // the box holds the text. On failure m_lastCopy holds what the box held last.
    m_lastCopy = QStringLiteral("<no paste tried>");
    return m_quillet.state() == QProcess::Running
        && QTest::qWaitFor(
               [&] {
                   if (!m_d->setClipboard(text.toUtf8()) || !m_d->focus(m_form)
                       || !m_d->click(m_form, box)
                       || !m_d->keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v")})) {
                       m_lastCopy = QStringLiteral("<no paste: %1>").arg(m_d->lastError());
                       // The window as the X server knows it now (it has once been gone by the time a
                       // starved helper reached it, and found again under a new id).
                       const QStringList forms = m_d->windows(pid(), kForm1);
                       if (forms.size() == 1)
                           m_form = forms.first();
                       return false;
                   }
                   return (m_lastCopy = copyOf(box)) == text;
               },
               kPaste);
}

bool TestE2e::restartOnOwnDisplay()
{
    m_quillet.kill();
    m_quillet.waitForFinished(kStep);
    m_ownDesktop = std::make_unique<Desktop>();
    if (!m_ownDesktop->start()) {
        qWarning().noquote() << m_ownDesktop->lastError();
        return false;
    }
    m_d = m_ownDesktop.get();
    return startQuillet();
}

QString TestE2e::copied(const QByteArray &sentinel)
{
    QByteArray got;
    bool read = false;
    const bool changed = QTest::qWaitFor(
        [&] {
            const std::optional<QByteArray> now = m_d->clipboard();
            read = now.has_value();
            got = now.value_or(QByteArray());
            return read && got != sentinel;
        },
        kKeyAnswer);
    if (changed)
        return QString::fromUtf8(got);
    return read ? QStringLiteral("<nothing copied>")
                : QStringLiteral("<clipboard unreadable: %1>").arg(m_d->lastError());
}

QString TestE2e::copyOf(QPoint box)
{
    // A fresh sentinel first: a copy that did not happen must not pass for an old one.
    const QByteArray sentinel = "sentinel " + QByteArray::number(++m_copies);
    if (!m_d->setClipboard(sentinel) || !m_d->focus(m_form) || !m_d->click(m_form, box)
        || !m_d->keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}))
        return QStringLiteral("<no copy: %1>").arg(m_d->lastError());
    return copied(sentinel);
}

bool TestE2e::receiveBoxShows(const QString &expected)
{
    // Real time, not a count of tries: each copy takes a few helper programs' time.
    return QTest::qWaitFor([&] { return (m_lastCopy = copyOf(kText2)) == expected; }, kStep);
}

bool TestE2e::dismiss(const QString &box)
{
    return m_d->focus(box) && m_d->keys({QStringLiteral("Return")})
        && QTest::qWaitFor([&] { return !reportBoxes().contains(box); }, kStep);
}

void TestE2e::typedTextGoesOutAndAnswerComesBack()
{
    QVERIFY2(pasteInto(kText1, QStringLiteral("hello quillet")), qPrintable(m_lastCopy));
    QVERIFY(clickButton());
    QTRY_COMPARE_WITH_TIMEOUT(m_far->received(), QByteArray("hello quillet\r"), kStep);

    QVERIFY(m_far->send(QStringLiteral("こんにちは\r\nworld\r\n").toUtf8()));
    const QString answer = QStringLiteral("こんにちは\nworld\n");
    QVERIFY2(receiveBoxShows(answer), qPrintable(firstDifference(m_lastCopy, answer)));
    QVERIFY(reportBoxes().isEmpty());

    // Open, the port is the program's alone: its exclusive mode refuses a new open (but root's),
    // and its flock any other lock.
    if (const int other = m_far->openNode(); other >= 0) {
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
        ::close(other);
    } else {
        QCOMPARE(errno, EBUSY);
    }

    QVERIFY2(m_d->close(m_form), qPrintable(m_d->lastError()));
    QVERIFY(m_quillet.waitForFinished(kStep));
    QCOMPARE(m_quillet.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_quillet.exitCode(), 0);
    // Closed, it is free again.
    const int probe = m_far->openNode();
    QVERIFY(probe >= 0);
    QCOMPARE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
}

void TestE2e::heldPortIsReportedAndTriedAgain_data()
{
    QTest::addColumn<Hold>("hold");
    QTest::newRow("held with flock by another program") << Hold::Flock;
    QTest::newRow("read by another program without a lock (cat)") << Hold::Reader;
    QTest::newRow("a live lock file in /run/lock") << Hold::LockFile;
}

void TestE2e::heldPortIsReportedAndTriedAgain()
{
    QFETCH(Hold, hold);
    // The report is in a box whose text cannot be read from outside: the program logs it as well.
    m_quillet.kill();
    m_quillet.waitForFinished(kStep);
    QVERIFY2(startQuillet({}, QStringLiteral("quillet.serial.control.debug=true")),
             qPrintable(m_d->lastError()));
    QVERIFY2(pasteInto(kText1, QStringLiteral("kept to send")), qPrintable(m_lastCopy));
    QVERIFY2(pasteInto(kText2, QStringLiteral("kept as received")), qPrintable(m_lastCopy));

    // The holder: this test with a flock, or a program of its own (cat reading the port, as a
    // forgotten `cat < /dev/ttyS0` does; sleep, named by a lock file it never wrote itself).
    int held = -1;
    QProcess other;
    dieWithParentWithoutCore(other);
    const QString lockFile
        = QStringLiteral("%1/LCK..ttyS0").arg(QLatin1String(PortNamespace::LockFolders[0]));
    const auto letGo = [&] {
        if (held >= 0)
            ::close(held);
        held = -1;
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished(kStep);
        }
        QFile::remove(lockFile);
    };
    const auto release = qScopeGuard(letGo);
    QString program = QStringLiteral("test_e2e");
    qint64 holderPid = ::getpid();
    if (hold == Hold::Flock) {
        QVERIFY((held = m_far->openNode()) >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    } else {
        program = hold == Hold::Reader ? QStringLiteral("cat") : QStringLiteral("sleep");
        const QString command = hold == Hold::Reader
            ? QStringLiteral("exec cat < %1 > /dev/null")
                  .arg(QLatin1String(PortNamespace::PortNode))
            : QStringLiteral("exec sleep 1000");
        other.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
        QVERIFY(other.waitForStarted(kStep));
        holderPid = other.processId();
        // Until the shell has become the program (and, for cat, opened the port).
        QVERIFY(QTest::qWaitFor(
            [&] {
                QFile comm(QStringLiteral("/proc/%1/comm").arg(holderPid));
                return comm.open(QIODevice::ReadOnly)
                    && comm.readAll().trimmed() == program.toLatin1();
            },
            kStep));
        if (hold == Hold::Reader) {
            struct stat port = {};
            QVERIFY(::stat(PortNamespace::PortNode, &port) == 0);
            const QByteArray input = "/proc/" + QByteArray::number(holderPid) + "/fd/0";
            QVERIFY(QTest::qWaitFor(
                [&] {
                    struct stat st = {};
                    return ::stat(input.constData(), &st) == 0 && S_ISCHR(st.st_mode)
                        && st.st_rdev == port.st_rdev;
                },
                kStep));
        } else {
            QFile lock(lockFile);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            QVERIFY(lock.write(QByteArray::number(holderPid).rightJustified(10, ' ') + '\n') == 11);
        }
    }

    QVERIFY(clickButton());
    QStringList boxes;
    QVERIFY(QTest::qWaitFor([&] { return !(boxes = reportBoxes()).isEmpty(); }, kStep));
    QCOMPARE(boxes.size(), 1);
    QVERIFY(dismiss(boxes.first()));

    QCOMPARE(m_far->received(), QByteArray());
    QCOMPARE(copyOf(kText1), QStringLiteral("kept to send"));
    QCOMPARE(copyOf(kText2), QStringLiteral("kept as received"));
    QCOMPARE(m_quillet.state(), QProcess::Running);
    QFile log(m_log);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    const QString named = QStringLiteral("%1 (プロセス ID %2)").arg(program).arg(holderPid);
    QVERIFY2(logged.contains(QStringLiteral("open refused: 103")) && logged.contains(named),
             qPrintable(QStringLiteral("no refusal naming \"%1\" in:\n%2").arg(named, logged)));

    // Once the other program lets go, the next press opens and sends.
    letGo();
    QVERIFY(clickButton());
    QTRY_COMPARE_WITH_TIMEOUT(m_far->received(), QByteArray("kept to send\r"), kStep);
    QVERIFY(reportBoxes().isEmpty());
}

void TestE2e::staleLockFileIsIgnored()
{
    // A lock file whose program has ended (the port was not given back tidily).
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    QVERIFY(ended.waitForStarted(kStep));
    const qint64 gone = ended.processId();
    QVERIFY(ended.waitForFinished(kStep));
    const QString lockFile
        = QStringLiteral("%1/LCK..ttyS0").arg(QLatin1String(PortNamespace::LockFolders[0]));
    const auto remove = qScopeGuard([&] { QFile::remove(lockFile); });
    QFile lock(lockFile);
    QVERIFY(lock.open(QIODevice::WriteOnly));
    QVERIFY(lock.write(QByteArray::number(gone).rightJustified(10, ' ') + '\n') == 11);
    lock.close();

    QVERIFY2(pasteInto(kText1, QStringLiteral("past a stale lock")), qPrintable(m_lastCopy));
    QVERIFY(clickButton());
    QTRY_COMPARE_WITH_TIMEOUT(m_far->received(), QByteArray("past a stale lock\r"), kStep);
    QVERIFY(reportBoxes().isEmpty());
    QVERIFY2(QFile::exists(lockFile), "the program removed another program's lock file");
}

void TestE2e::pulledAdapterIsReportedOnceAndReopened()
{
    QVERIFY2(pasteInto(kText1, QStringLiteral("start")), qPrintable(m_lastCopy));
    QVERIFY(clickButton());
    QTRY_COMPARE_WITH_TIMEOUT(m_far->received(), QByteArray("start\r"), kStep);

    constexpr int kWidth = 40;
    qint64 lines = 0; // touched by the writer thread only until stopWriting() returns
    m_far->startWriting([&lines] { return numberedLine(lines++, kWidth); }, 2ms);
    QTRY_VERIFY_WITH_TIMEOUT(m_far->written() >= 40 * kWidth, kStep);
    QString before;
    QVERIFY2(
        QTest::qWaitFor([&] { return (before = copyOf(kText2)).size() >= 20 * kWidth; }, kStep),
        qPrintable(before));

    m_far->pullOut();
    QByteArray stream;
    for (qint64 n = 0; n < lines; ++n)
        stream += numberedLine(n, kWidth);
    QVERIFY(stream.startsWith(before.toUtf8()));

    QStringList boxes;
    QVERIFY(QTest::qWaitFor([&] { return !(boxes = reportBoxes()).isEmpty(); }, kStep));
    const double cpuBefore = cpuSeconds(pid());
    QElapsedTimer watched;
    watched.start();
    QTest::qWait(int(std::chrono::milliseconds(kIdleWindow).count()));
    const double share = (cpuSeconds(pid()) - cpuBefore) / (double(watched.elapsed()) / 1000.0);
    QVERIFY(cpuBefore >= 0);
    qInfo("CPU share in the %lld ms after the hang-up: %.2f%%", qint64(watched.elapsed()),
          share * 100);
    QVERIFY2(share < kIdleCpuShare,
             qPrintable(QStringLiteral("%1% CPU after the hang-up").arg(share * 100)));
    QCOMPARE(reportBoxes(), boxes); // one report, no second one on top of it

    QVERIFY(dismiss(boxes.first()));
    QVERIFY(reportBoxes().isEmpty());

    const QString after = copyOf(kText2);
    QVERIFY2(after.startsWith(before) && stream.startsWith(after.toUtf8()),
             qPrintable(firstDifference(after, QString::fromUtf8(stream))));

    // A new adapter on the same node: the next click opens it afresh.
    m_far.reset();
    m_far = std::make_unique<PortPty>(PortNamespace::PortNode);
    QVERIFY2(m_far->valid(), qPrintable(m_far->why()));
    QVERIFY(clickButton());
    QTRY_COMPARE_WITH_TIMEOUT(m_far->received(), QByteArray("start\r"), kStep);
    QVERIFY(m_far->send("back again\n"));
    QVERIFY2(receiveBoxShows(QStringLiteral("back again\n")), qPrintable(m_lastCopy));
    QVERIFY(reportBoxes().isEmpty());
}

void TestE2e::burstArrivesWholeWhileKeysGetThrough()
{
    QVERIFY(clickButton());
    QTRY_COMPARE_WITH_TIMEOUT(m_far->received(), QByteArray("\r"), kStep);

    constexpr int kWidth = 64;
    // At least 10 MB, and on until a few key presses have been answered during it (the program
    // may take 10 MB in faster than one key press goes round), but never more than kLongest.
    constexpr qsizetype kBurst = 10 * 1024 * 1024;
    constexpr qsizetype kLongest = 200 * 1024 * 1024;
    constexpr int kAnswers = 3;
    std::atomic<bool> enough{false};
    QByteArray burst; // made by the writing thread, read here once it has stopped
    qint64 line = 0;
    const qint64 writtenBefore = m_far->written();
    m_far->startWriting([&] {
        if ((enough && burst.size() >= kBurst) || burst.size() >= kLongest)
            return QByteArray();
        QByteArray chunk;
        while (chunk.size() < 64 * 1024)
            chunk += numberedLine(line++, kWidth);
        burst += chunk;
        return chunk;
    });
    const auto stopWriting = qScopeGuard([this] { m_far->stopWriting(); }); // before the locals go

    // While the burst runs, the send box takes typing and the clipboard answers.
    QVERIFY(m_d->focus(m_form) && m_d->click(m_form, kText1));
    int answeredDuringBurst = 0;
    qint64 slowestAnswer = 0;
    for (int n = 0; m_far->writing(); ++n) {
        const QByteArray mark = "key press " + QByteArray::number(n);
        QElapsedTimer answer;
        answer.start();
        QVERIFY(m_d->keys({QStringLiteral("ctrl+a")}) && m_d->type(QString::fromLatin1(mark))
                && m_d->keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}));
        QVERIFY2(QTest::qWaitFor([&] { return m_d->clipboard() == mark; }, kKeyAnswer),
                 "a key press was not answered in time during the burst");
        if (m_far->writing()) {
            ++answeredDuringBurst;
            slowestAnswer = qMax(slowestAnswer, answer.elapsed());
            if (answeredDuringBurst >= kAnswers)
                enough = true;
        }
    }
    qInfo("%d typed marks copied back during the burst, the slowest in %lld ms",
          answeredDuringBurst, slowestAnswer);
    QVERIFY2(!m_far->writeFailed(), "the program stopped reading during the burst");
    QVERIFY2(answeredDuringBurst > 0, "the burst was over before a key press could be checked");
    QCOMPARE(m_far->written() - writtenBefore, qint64(burst.size()));

    // Copying ten megabytes takes a while: first wait until the program has read them all. (The
    // count can read 0 for a moment while bytes are still on their way, and is unknown, -1, where
    // only root may open the slave; the copy waits for them.)
    QVERIFY(QTest::qWaitFor([&] { return m_far->unread() <= 0; }, kStep));
    const QString expected = QString::fromLatin1(burst);
    QVERIFY2(receiveBoxShows(expected), qPrintable(firstDifference(m_lastCopy, expected)));
    QVERIFY(reportBoxes().isEmpty());
}

void TestE2e::receiveBoxKeepsSelectionAndTakesTyping()
{
    QVERIFY(clickButton());
    QTRY_COMPARE_WITH_TIMEOUT(m_far->received(), QByteArray("\r"), kStep);
    QVERIFY(m_far->send("first line\r\n"));
    QVERIFY2(receiveBoxShows(QStringLiteral("first line\n")), qPrintable(m_lastCopy));

    // Select the first line; text that arrives meanwhile leaves the selection as it was.
    QVERIFY(m_d->focus(m_form) && m_d->click(m_form, kText2)
            && m_d->keys({QStringLiteral("ctrl+Home"), QStringLiteral("shift+End")}));
    QVERIFY(m_far->send("second line\r\n"));
    QVERIFY(QTest::qWaitFor([&] { return m_far->unread() <= 0; }, kStep));
    const QByteArray sentinel = "sentinel before the selection's copy";
    QVERIFY(m_d->setClipboard(sentinel) && m_d->keys({QStringLiteral("ctrl+c")}));
    QCOMPARE(copied(sentinel), QStringLiteral("first line"));
    QVERIFY2(receiveBoxShows(QStringLiteral("first line\nsecond line\n")), qPrintable(m_lastCopy));

    // A paste (Japanese too) and typing go in at the caret; Tab moves on to the button and types
    // nothing. A paste lost on a busy machine (see pasteInto) is tried again; the copy that checks
    // it comes after the paste has been handled, so it never sees one half done.
    const QString held = QStringLiteral("first line\nsecond line\n");
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     if (!(m_d->setClipboard(QStringLiteral("打った").toUtf8())
                           && m_d->focus(m_form) && m_d->click(m_form, kText2)
                           && m_d->keys({QStringLiteral("ctrl+End"), QStringLiteral("ctrl+v")})))
                         return false;
                     // Copied until a copy comes through ("<...>" stands for none).
                     return QTest::qWaitFor(
                                [&] { return !(m_lastCopy = copyOf(kText2)).startsWith(u'<'); },
                                kStep)
                         && m_lastCopy != held;
                 },
                 kPaste),
             qPrintable(m_lastCopy));
    QCOMPARE(m_lastCopy, held + QStringLiteral("打った"));
    QVERIFY(m_d->focus(m_form) && m_d->click(m_form, kText2)
            && m_d->keys({QStringLiteral("ctrl+End")}) && m_d->type(QStringLiteral(" typed"))
            && m_d->keys({QStringLiteral("Tab")}) && m_d->type(QStringLiteral("x")));
    const QString expected = QStringLiteral("first line\nsecond line\n打った typed");
    QVERIFY2(receiveBoxShows(expected), qPrintable(firstDifference(m_lastCopy, expected)));
    QCOMPARE(m_far->received(), QByteArray("\r")); // the button was not pressed
}

void TestE2e::chosenSettingsAreAppliedAndReadBack_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("settingsFile"); // the settings file's text; empty: none
    QTest::addColumn<unsigned>("rate");
    QTest::addColumn<bool>("standard"); // a rate with a code of its own (else BOTHER)

    QTest::newRow("nothing chosen: 9600") << QStringList{} << QByteArray() << 9600u << true;
    QTest::newRow("--settings 115200,n,8,1")
        << QStringList{"--settings", "115200,n,8,1"} << QByteArray() << 115200u << true;
    QTest::newRow("--settings 250000,n,8,1")
        << QStringList{"--settings", "250000,n,8,1"} << QByteArray() << 250000u << false;
    QTest::newRow("settings entry 250000")
        << QStringList{} << QByteArray("settings=250000,n,8,1\n") << 250000u << false;
}

void TestE2e::chosenSettingsAreAppliedAndReadBack()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, settingsFile);
    QFETCH(unsigned, rate);
    QFETCH(bool, standard);

    m_quillet.kill();
    QVERIFY(m_quillet.waitForFinished(kStep));
    if (!settingsFile.isEmpty()) {
        QVERIFY(QDir().mkpath(m_logs.filePath(QStringLiteral("config/quillet"))));
        QFile file(m_logs.filePath(QStringLiteral("config/quillet/quillet.conf")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(settingsFile) == settingsFile.size());
    }
    const auto removeSettings = qScopeGuard(
        [this] { QFile::remove(m_logs.filePath(QStringLiteral("config/quillet/quillet.conf"))); });
    QVERIFY2(startQuillet(arguments), qPrintable(m_d->lastError()));

    QVERIFY2(pasteInto(kText1, QStringLiteral("fast")), qPrintable(m_lastCopy));
    QVERIFY(clickButton());
    QTRY_COMPARE_WITH_TIMEOUT(m_far->received(), QByteArray("fast\r"), kStep);
    unsigned code = 0;
    const QByteArray open = m_far->lineSettings();
    QCOMPARE(PortPty::rateOf(open, &code), rate);
    QVERIFY2((code != BOTHER) == standard, qPrintable(PortPty::describe(open)));
    QVERIFY(reportBoxes().isEmpty());
}

enum class Ending { Signal, SignalOverABox, XServerGone };
Q_DECLARE_METATYPE(Ending)

void TestE2e::lineIsGivenBackHoweverTheProgramEnds_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("signal"); // the signal sent, and the one the program dies of

    QTest::newRow("SIGTERM") << Ending::Signal << SIGTERM;
    QTest::newRow("SIGINT (ctrl+C)") << Ending::Signal << SIGINT;
    QTest::newRow("SIGHUP (terminal closed)") << Ending::Signal << SIGHUP;
    QTest::newRow("SIGQUIT") << Ending::Signal << SIGQUIT;
    QTest::newRow("SIGTERM while a message box is open") << Ending::SignalOverABox << SIGTERM;
    QTest::newRow("X server killed") << Ending::XServerGone << 0;
    // A crash signal takes the same way however it comes; sent, it needs no fault in the program.
    QTest::newRow("SIGSEGV (a crash)") << Ending::Signal << SIGSEGV;
}

void TestE2e::lineIsGivenBackHoweverTheProgramEnds()
{
    QFETCH(Ending, ending);
    QFETCH(int, signal);
    if (ending == Ending::XServerGone)
        QVERIFY(restartOnOwnDisplay());

    // Settings another program left, with a rate that only its number tells.
    QVERIFY2(m_far->setForeignSettings(), qPrintable(PortPty::describe(m_far->lineSettings())));
    const QByteArray before = m_far->lineSettings();

    if (ending == Ending::SignalOverABox) {
        // More than the line holds, and the far end does not read: the send buffer fills and
        // "送信バッファがいっぱい" stands open.
        QString text;
        for (int n = 0; text.size() < 256 * 1024; ++n)
            text += QString::fromLatin1(numberedLine(n, 64));
        // Pasted without reading it back: the box below shows that it went in.
        QVERIFY(m_d->setClipboard(text.toUtf8()) && m_d->focus(m_form) && m_d->click(m_form, kText1)
                && m_d->keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v")}));
        QVERIFY(clickButton());
        QVERIFY(QTest::qWaitFor([&] { return !reportBoxes().isEmpty(); }, kStep));
    } else {
        QVERIFY(clickButton());
        QTRY_COMPARE_WITH_TIMEOUT(m_far->received(), QByteArray("\r"), kStep);
    }
    const QByteArray open = m_far->lineSettings();
    QVERIFY2(open != before, qPrintable(PortPty::describe(open)));

    if (ending == Ending::XServerGone)
        m_d->killServer();
    else
        QCOMPARE(::kill(pid_t(pid()), signal), 0);
    QVERIFY(m_quillet.waitForFinished(kStep));

    const QByteArray after = m_far->lineSettings();
    QVERIFY2(after == before,
             qPrintable(QStringLiteral("before: %1\nafter:  %2")
                            .arg(PortPty::describe(before), PortPty::describe(after))));
    // The port is free again, and the process ended of the signal it was sent, as by default.
    const int other = m_far->openNode();
    QVERIFY(other >= 0);
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    if (signal) {
        QCOMPARE(m_quillet.exitStatus(), QProcess::CrashExit);
        QCOMPARE(m_quillet.exitCode(), signal);
    }
}

void TestE2e::oddBytesAreShownAndNothingAfterThemLost_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("bytes that are not UTF-8") << QByteArray("a\xC3(b\x80"
                                                            "c\xFE"
                                                            "d\n")
                                              << QStringLiteral("a\uFFFD(b\uFFFDc\uFFFDd\n");
    QTest::newRow("NUL bytes") << QByteArray("N\0U\0L\0\0!\n", 9)
                               << QStringLiteral("N\u2400U\u2400L\u2400\u2400!\n");
    QTest::newRow("0xFF bytes") << QByteArray("\xFF\xFF\xFF\xFF"
                                              "ff\n")
                                << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFDff\n");
    QTest::newRow("0xFF then NULs, not a break")
        << QByteArray("x\xFF\0\0y\n", 6) << QStringLiteral("x\uFFFD\u2400\u2400y\n");
    // A megabyte without a break, far longer than any buffer on the way: it shows as one line,
    // with no break added, and nothing is lost.
    QTest::newRow("a very long line") << QByteArray(256 * 4096, 'w') + '\n'
                                      << QString(256 * 4096, u'w') + u'\n';
    QTest::newRow("markup") << QByteArray("<b>bold</b> &amp; <i>x</i> <br>\n")
                            << QStringLiteral("<b>bold</b> &amp; <i>x</i> <br>\n");
}

void TestE2e::oddBytesAreShownAndNothingAfterThemLost()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QByteArray after = "and after them 順番どおり\n";

    QVERIFY(clickButton());
    QTRY_COMPARE_WITH_TIMEOUT(m_far->received(), QByteArray("\r"), kStep);
    QVERIFY(m_far->send(bytes + after));
    const QString expected = shown + QString::fromUtf8(after);
    QVERIFY2(receiveBoxShows(expected), qPrintable(firstDifference(m_lastCopy, expected)));
    QVERIFY(reportBoxes().isEmpty());
    QCOMPARE(m_quillet.state(), QProcess::Running);
}

void TestE2e::eachEncodingBothWays_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("settingsFile"); // the settings file's text; empty: none
    QTest::addColumn<QString>("text");            // the send box's text, and the far end's answer
    QTest::addColumn<QByteArray>("bytes");        // the text in the line's encoding
    QTest::addColumn<bool>("refuses");            // the encoding cannot write an emoji

    const QString windows31j = QStringLiteral("テスト～①ｶﾅ");
    QTest::newRow("nothing chosen: UTF-8, as it always was")
        << QStringList{} << QByteArray() << windows31j << windows31j.toUtf8() << false;
    QTest::newRow("--encoding utf-8") << QStringList{"--encoding", "utf-8"} << QByteArray()
                                      << windows31j << windows31j.toUtf8() << false;
    QTest::newRow("--encoding shift_jis")
        << QStringList{"--encoding", "shift_jis"} << QByteArray() << windows31j
        << QByteArray::fromHex("836583588367816087 40b6c5") << true;
    QTest::newRow("setting encoding=EUC-JP")
        << QStringList{} << QByteArray("encoding=EUC-JP\n") << QStringLiteral("テスト〜ｶﾅ亜")
        << QByteArray::fromHex("a5c6a5b9a5c8a1c18eb68ec5b0a1") << true;
    QTest::newRow("--encoding jis, over a setting")
        << QStringList{"--encoding", "jis"} << QByteArray("encoding=sjis\n")
        << QStringLiteral("テスト〜ｶﾅ亜")
        << QByteArray::fromHex("1b2442 2546 2539 2548 2141 1b2849 3645 1b2442 3021 1b2842") << true;
}

// The send box's text leaves in the chosen encoding with its CR; the far end's answer in that
// encoding, written a few bytes at a time, shows as the text; a character the encoding cannot
// write sends nothing and is reported.
void TestE2e::eachEncodingBothWays()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, settingsFile);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, refuses);

    m_quillet.kill();
    QVERIFY(m_quillet.waitForFinished(kStep));
    const QString settingsPath = m_logs.filePath(QStringLiteral("config/quillet/quillet.conf"));
    if (!settingsFile.isEmpty()) {
        QVERIFY(QDir().mkpath(m_logs.filePath(QStringLiteral("config/quillet"))));
        QFile file(settingsPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(settingsFile) == settingsFile.size());
    }
    const auto removeSettings = qScopeGuard([settingsPath] { QFile::remove(settingsPath); });
    QVERIFY2(startQuillet(arguments), qPrintable(m_d->lastError()));

    if (refuses) {
        QVERIFY2(pasteInto(kText1, QStringLiteral("a😀")), qPrintable(m_lastCopy));
        QVERIFY(clickButton());
        QStringList boxes;
        QVERIFY(QTest::qWaitFor([&] { return (boxes = reportBoxes()).size() == 1; }, kStep));
        QVERIFY(dismiss(boxes.first()));
    }
    QVERIFY2(pasteInto(kText1, text), qPrintable(m_lastCopy));
    QVERIFY(clickButton());
    // Nothing of the refused text went out before it.
    QTRY_COMPARE_WITH_TIMEOUT(m_far->received(), bytes + '\r', kStep);

    const QByteArray answer = bytes + "\r\n" + bytes + "\r\n";
    QRandomGenerator rng(7);
    for (qsizetype at = 0; at < answer.size();) {
        const qsizetype n = qMin<qsizetype>(answer.size() - at, rng.bounded(1, 4));
        QVERIFY(m_far->send(answer.mid(at, n)));
        at += n;
    }
    const QString shown = text + u'\n' + text + u'\n';
    QVERIFY2(receiveBoxShows(shown), qPrintable(firstDifference(m_lastCopy, shown)));
    QVERIFY(reportBoxes().isEmpty());
}

int main(int argc, char *argv[])
{
    // First of all: nothing may reach the port's node outside the namespace.
    PortNamespace ns = PortNamespace::enter();
    QCoreApplication app(argc, argv);
    TestE2e test(std::move(ns));
    return QTest::qExec(&test, argc, argv);
}

#include "test_e2e.moc"
