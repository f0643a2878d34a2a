// What sysfs says of the tty behind a path, on fake sysfs trees.
#include "serial/port_details.h"
#include "support/sysfs_tree.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Lets PortDetails::Kind be a data column in details_data.
Q_DECLARE_METATYPE(PortDetails::Kind)

class TestPortDetails : public QObject
{
    Q_OBJECT
private slots:
    void details_data();
    void details();
    void followsLinkToTheTty();
};

// Each row names a tty that details builds in one shared fake tree. The expected fields are what
// portDetails reads back for that name.
void TestPortDetails::details_data()
{
    using K = PortDetails::Kind;
    QTest::addColumn<QString>("name");
    QTest::addColumn<K>("kind");
    QTest::addColumn<QString>("uartType");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QString>("makerAndProduct");
    QTest::addColumn<QString>("serial");

    // ttyS0 is given type "4\n" in details, which is expected to show as 16550A. ids is ":"
    // because a UART has no vendor or product id.
    QTest::newRow("16550A UART") << "ttyS0" << K::Uart << "16550A"
                                 << ":"
                                 << ""
                                 << "";
    // Type 99 has no name, so it is shown as the number.
    QTest::newRow("UART type without a name") << "ttyS1" << K::Uart << "type 99"
                                              << ":"
                                              << ""
                                              << "";
    // A USB adapter's maker and product are joined with one space, and the serial is reported as
    // written.
    QTest::newRow("USB adapter") << "ttyUSB0" << K::Usb << ""
                                 << "0403:6001"
                                 << "FTDI FT232R USB UART"
                                 << "A50285BI";
    // Missing strings give empty maker, product and serial, while the ids are still read.
    QTest::newRow("CDC-ACM without strings") << "ttyACM0" << K::Usb << ""
                                             << "2341:0043"
                                             << ""
                                             << "";
    // The tab, newline and escape written in details each come back as '?', so control characters
    // never reach the caller.
    QTest::newRow("control characters in strings") << "ttyUSB1" << K::Usb << ""
                                                   << "1a86:7523"
                                                   << "Evil?Maker Two?Lines"
                                                   << "1?2";
    // ttyUSB9 exists in the tree with neither a type nor a USB parent, so its kind is Unknown.
    QTest::newRow("tty sysfs says nothing of") << "ttyUSB9" << K::Unknown << ""
                                               << ":"
                                               << ""
                                               << "";
    // ttyUSB5 is never created, yet d.name still equals the requested name, with kind Unknown.
    QTest::newRow("not in sysfs") << "ttyUSB5" << K::Unknown << ""
                                  << ":"
                                  << ""
                                  << "";
}

void TestPortDetails::details()
{
    QFETCH(QString, name);
    QFETCH(PortDetails::Kind, kind);
    QFETCH(QString, uartType);
    QFETCH(QString, ids);
    QFETCH(QString, makerAndProduct);
    QFETCH(QString, serial);

    SysfsTree tree;
    QVERIFY(tree.tty(QStringLiteral("ttyS0"), "4\n"));
    QVERIFY(tree.tty(QStringLiteral("ttyS1"), "99\n"));
    QVERIFY(tree.usbAdapter(QStringLiteral("ttyUSB0"),
                            {"0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"}));
    // Empty braces leave the maker, product and serial out.
    QVERIFY(tree.usbAdapter(QStringLiteral("ttyACM0"), {"2341", "0043", {}, {}, {}}));
    QVERIFY(tree.usbAdapter(QStringLiteral("ttyUSB1"),
                            {"1a86", "7523", "Evil\tMaker", "Two\nLines",
                             "1\x1b"
                             "2"}));
    QVERIFY(tree.tty(QStringLiteral("ttyUSB9")));

    // The device path is built under the tree's own dev root, and the tree root is passed as the
    // sysfs root.
    const PortDetails d = portDetails(tree.devRoot() + QLatin1Char('/') + name, tree.root());
    QCOMPARE(d.name, name);
    QCOMPARE(d.kind, kind);
    QCOMPARE(d.uartType, uartType);
    // Joining vendor and product with ':' lets one column check both ids.
    QCOMPARE(d.vendorId + QLatin1Char(':') + d.productId, ids);
    // makerAndProduct joins the maker and product with a space, as the FTDI row shows.
    QCOMPARE(d.makerAndProduct(), makerAndProduct);
    QCOMPARE(d.serial, serial);
}

void TestPortDetails::followsLinkToTheTty()
{
    // A /dev/serial/by-id link names the adapter by its own tty.
    SysfsTree tree;
    QVERIFY(tree.usbAdapter(QStringLiteral("ttyUSB0"),
                            {"0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"}));
    // Builds a by-id directory two levels below the dev root, like /dev/serial/by-id.
    QVERIFY(QDir().mkpath(tree.devRoot() + QStringLiteral("/serial/by-id")));
    // Creating the ttyUSB0 node gives the relative link an existing target to resolve to.
    QFile node(tree.devRoot() + QStringLiteral("/ttyUSB0"));
    QVERIFY(node.open(QIODevice::WriteOnly));
    const QString link = tree.devRoot()
        + QStringLiteral("/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // The link target is relative to the by-id directory: ../../ttyUSB0 resolves to the node in
    // the dev root.
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"), link));

    // portDetails follows the link, so the name is the tty's, not the long by-id file name.
    const PortDetails d = portDetails(link, tree.root());
    QCOMPARE(d.name, QStringLiteral("ttyUSB0"));
    QCOMPARE(d.kind, PortDetails::Kind::Usb);
    QCOMPARE(d.makerAndProduct(), QStringLiteral("FTDI FT232R USB UART"));
}

QTEST_GUILESS_MAIN(TestPortDetails)
#include "test_port_details.moc"
