// Port numbering on fake sysfs trees: which names count, in which order, and which path each gets.
#include "serial/port_locator.h"
#include "support/sysfs_tree.h"

#include <QTest>

class TestPortLocator : public QObject
{
    Q_OBJECT
private slots:
    void portNumbering();
    void portNumberingWithoutPorts();
    void onlyKernelNames_data();
    void onlyKernelNames();
};

void TestPortLocator::portNumbering()
{
    // The names are created out of numeric order, so the expected list proves that sorting is
    // done, not creation order.
    SysfsTree tree;
    // UARTs the kernel only reserved (type 0) are not ports; numbers sort as numbers.
    QVERIFY(tree.tty(QStringLiteral("ttyS0"), "0\n"));
    QVERIFY(tree.tty(QStringLiteral("ttyS1"), "4\n"));
    QVERIFY(tree.tty(QStringLiteral("ttyS10"), "4\n"));
    QVERIFY(tree.tty(QStringLiteral("ttyS2"), "4\n"));
    QVERIFY(tree.tty(QStringLiteral("ttyS3"))); // no type file: not reported as real
    QVERIFY(tree.tty(QStringLiteral("ttyACM0")));
    QVERIFY(tree.tty(QStringLiteral("ttyUSB10")));
    QVERIFY(tree.tty(QStringLiteral("ttyUSB1")));
    // tty0 and console are not serial port names and are left out of the list.
    QVERIFY(tree.tty(QStringLiteral("tty0")));
    QVERIFY(tree.tty(QStringLiteral("console")));
    const QString sys = tree.root();

    // The dev root needs no real directory: the paths are only built from it, while the tty list
    // comes from the sysfs tree.
    const QString dev = QStringLiteral("/fixture/dev");
    const QStringList expected{dev + "/ttyS1",   dev + "/ttyS2",    dev + "/ttyS10",
                               dev + "/ttyUSB1", dev + "/ttyUSB10", dev + "/ttyACM0"};
    // The expected order is ttyS first, then ttyUSB, then ttyACM, each by number: ttyS2 comes
    // before ttyS10 and ttyUSB1 before ttyUSB10.
    QCOMPARE(serialPortPaths(sys, dev), expected);
    // Port numbers start at 1 and index the list above: 1 is ttyS1, 4 is ttyUSB1 and 6 is ttyACM0.
    QCOMPARE(serialPortPath(1, sys, dev), dev + "/ttyS1");
    QCOMPARE(serialPortPath(4, sys, dev), dev + "/ttyUSB1");
    QCOMPARE(serialPortPath(6, sys, dev), dev + "/ttyACM0");
    // Numbers past the last port, zero and negatives all give an empty string, not an error.
    QCOMPARE(serialPortPath(7, sys, dev), QString());
    QCOMPARE(serialPortPath(0, sys, dev), QString());
    QCOMPARE(serialPortPath(-1, sys, dev), QString());
}

void TestPortLocator::portNumberingWithoutPorts()
{
    QTemporaryDir root;
    // A sysfs root that does not exist gives no ports.
    QCOMPARE(serialPortPaths(root.filePath("missing"), "/dev"), QStringList());
    QCOMPARE(serialPortPath(1, root.filePath("missing"), "/dev"), QString());
}

void TestPortLocator::onlyKernelNames_data()
{
    // Each tty as name or name=type; the ports expected, as names under /dev.
    QTest::addColumn<QStringList>("ttys");
    QTest::addColumn<QStringList>("ports");

    // Only names the kernel could form count: digits without leading zeros or signs.
    QTest::newRow("leading zero is not a kernel name") << QStringList{"ttyUSB007"} << QStringList{};
    // ttyS03 is skipped, so ttyS3 is listed once.
    QTest::newRow("leading zero does not double a port")
        << QStringList{"ttyS03=4", "ttyS3=4"} << QStringList{"ttyS3"};
    QTest::newRow("a sign is not a kernel name")
        << QStringList{"ttyS+2=0", "ttyS2=4"} << QStringList{"ttyS2"};
    QTest::newRow("signed USB name") << QStringList{"ttyUSB+1", "ttyACM-0"} << QStringList{};
    // A UART type must be plain digits and non-zero. Negative and signed values both disqualify
    // the tty.
    QTest::newRow("negative type is no UART")
        << QStringList{"ttyS0=-1", "ttyS1=4"} << QStringList{"ttyS1"};
    QTest::newRow("signed type is no UART") << QStringList{"ttyS0=+4"} << QStringList{};
    // A number too large for int is still ordered after ttyUSB10, by its digits, and is not
    // dropped.
    QTest::newRow("number beyond int keeps its place")
        << QStringList{"ttyUSB99999999999", "ttyUSB10", "ttyUSB9"}
        << QStringList{"ttyUSB9", "ttyUSB10", "ttyUSB99999999999"};
}

void TestPortLocator::onlyKernelNames()
{
    QFETCH(QStringList, ttys);
    QFETCH(QStringList, ports);
    SysfsTree tree;
    for (const QString &tty : ttys) {
        const QStringList parts = tty.split(QLatin1Char('='));
        // A tty entry with no '=' passes an empty type. An entry with '=' gets its type plus a
        // newline, the same shape as the "4\n" used elsewhere.
        QVERIFY(tree.tty(parts[0], parts.size() > 1 ? parts[1].toLatin1() + '\n' : QByteArray()));
    }
    QStringList expected;
    for (const QString &name : ports)
        expected << tree.devRoot() + QLatin1Char('/') + name;
    QCOMPARE(serialPortPaths(tree.root(), tree.devRoot()), expected);
}

QTEST_GUILESS_MAIN(TestPortLocator)
#include "test_port_locator.moc"
