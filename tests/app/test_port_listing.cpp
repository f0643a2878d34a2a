// The text of quillet --list-ports on a fake sysfs tree: every line as a person and a script
// read it.
#include "app/port_listing.h"
#include "support/sysfs_tree.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Each row builds a fresh sysfs tree, lists its ports and compares the whole text, the header line
// and the table, exactly.
class TestPortListing : public QObject
{
    Q_OBJECT
private slots:
    void listing_data();
    void listing();
};

void TestPortListing::listing_data()
{
    QTest::addColumn<int>("source"); // PortChoice::Source
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("withPorts");
    QTest::addColumn<QString>("firstLine"); // DEV stands for the fixture's dev root

    // The source column holds the enum as an int; listing() casts it back when it builds the
    // PortChoice.
    const int numbering = int(PortChoice::Source::Numbering);
    const int commandLine = int(PortChoice::Source::CommandLine);
    const int setting = int(PortChoice::Source::Setting);
    QTest::newRow("numbering")
        << numbering << "" << true
        << "# port 1: DEV/ttyS0 (the first of the numbering); settings 9600,n,8,1 (the default); encoding utf-8 (the default)";
    QTest::newRow("--port, one of the list")
        << commandLine << "DEV/ttyUSB0" << true
        << "# port 1: DEV/ttyUSB0 (named with --port, number 2 below); settings 9600,n,8,1 (the default); encoding utf-8 (the default)";
    // The device is a symlink, yet the header still gives it number 2, so the listing must follow
    // the link to the node in the table while printing the name as given.
    QTest::newRow("--port, a link to one of the list")
        << commandLine << "DEV/serial/by-id/usb-FTDI-if00" << true
        << "# port 1: DEV/serial/by-id/usb-FTDI-if00 (named with --port, number 2 below); settings 9600,n,8,1 (the default); encoding utf-8 (the default)";
    // This path has no number in the table, so the header names the config file passed to
    // portListing instead.
    QTest::newRow("setting, not in the list")
        << setting << "/dev/pts/7" << true
        << "# port 1: /dev/pts/7 (the setting \"port\" in /cfg/quillet.conf); settings 9600,n,8,1 (the default); encoding utf-8 (the default)";
    // Only ttyS3 and console exist here, and neither counts as a port.
    QTest::newRow("no ports")
        << numbering << "" << false
        << "# port 1: none (no serial port found; name a device with --port); settings 9600,n,8,1 (the default); encoding utf-8 (the default)";
}

void TestPortListing::listing()
{
    QFETCH(int, source);
    QFETCH(QString, device);
    QFETCH(bool, withPorts);
    QFETCH(QString, firstLine);

    SysfsTree tree;
    const QString dev = tree.devRoot();
    QStringList rows;
    // Made in every row but absent from every expected table, like console below, so the listing
    // must leave both out.
    QVERIFY(tree.tty(QStringLiteral("ttyS3"), "0\n")); // reserved only: not a port
    QVERIFY(tree.tty(QStringLiteral("console")));
    if (withPorts) {
        QVERIFY(tree.tty(QStringLiteral("ttyS0"), "4\n"));
        QVERIFY(tree.usbAdapter(QStringLiteral("ttyUSB0"),
                                {"0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"}));
        QVERIFY(tree.usbAdapter(QStringLiteral("ttyACM0"), {"2341", "0043", {}, "Uno", {}}));
        QVERIFY(tree.tty(QStringLiteral("ttyACM1")));
        // Tab-separated rows: number, path, kind, then fields for that kind; empty strings of an
        // adapter stay as empty columns, so row 3 keeps seven.
        rows = QStringList{"1\tDEV/ttyS0\tuart\t16550A",
                           "2\tDEV/ttyUSB0\tusb\t0403:6001\tFTDI\tFT232R USB UART\tA50285BI",
                           "3\tDEV/ttyACM0\tusb\t2341:0043\t\tUno\t", "4\tDEV/ttyACM1\ttty"};
        // The node and a by-id link to it, as udev makes them.
        QVERIFY(QDir().mkpath(dev + QStringLiteral("/serial/by-id")));
        // The node must exist so that the relative link below, which goes from serial/by-id two
        // levels up, resolves.
        QFile node(dev + QStringLiteral("/ttyUSB0"));
        QVERIFY(node.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"),
                            dev + QStringLiteral("/serial/by-id/usb-FTDI-if00")));
    }
    // DEV in the device becomes the real dev root; the empty device of the numbering rows stays
    // empty.
    const PortChoice choice{PortChoice::Source(source),
                            QString(device).replace(QStringLiteral("DEV"), dev)};

    // Default settings and encoding choices make every expected header end with the two "(the
    // default)" parts.
    const QString text = portListing(choice, SettingsChoice{}, QStringLiteral("/cfg/quillet.conf"),
                                     EncodingChoice{}, tree.root(), dev);
    const QStringList expected = QStringList{firstLine} + rows;
    // Every line ends with a newline, the last included; with no rows the text is the header and
    // one newline.
    QString wanted = expected.join(QLatin1Char('\n')) + QLatin1Char('\n');
    QCOMPARE(text, wanted.replace(QStringLiteral("DEV"), dev));
}

QTEST_GUILESS_MAIN(TestPortListing)
#include "test_port_listing.moc"
