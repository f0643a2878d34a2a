// Which device port 1 names: the command line, the setting, the numbering, in that order; the
// settings file is a temporary one, never the user's.
#include "link/port_choice.h"
#include "support/sysfs_tree.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Lets QTest hold PortChoice::Source in a data column and fetch it with QFETCH.
Q_DECLARE_METATYPE(PortChoice::Source)

class TestPortChoice : public QObject
{
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
};

// Each row gives the command line, the settings file's text, the source expected to win and the
// path expected for port 1; a leading DEV is swapped for the tree's devRoot() in decide().
void TestPortChoice::decide_data()
{
    using S = PortChoice::Source;
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QByteArray>("settingsFile"); // its text; empty: no file
    QTest::addColumn<S>("source");
    QTest::addColumn<QString>("port1");

    const QString first = QStringLiteral("DEV/ttyS1"); // the numbering's port 1 in the fixture
    QTest::newRow("nothing: numbering") << "" << QByteArray() << S::Numbering << first;
    QTest::newRow("command line") << "/dev/ttyUSB3" << QByteArray() << S::CommandLine
                                  << "/dev/ttyUSB3";
    QTest::newRow("setting") << "" << QByteArray("port=/dev/serial/by-id/usb-FTDI-if00\n")
                             << S::Setting << "/dev/serial/by-id/usb-FTDI-if00";
    // In QSettings' INI format, keys under [General] are the top-level keys, so this reads the
    // same as a bare port=.
    QTest::newRow("setting in [General]")
        << "" << QByteArray("[General]\nport=/dev/ttyACM0\n") << S::Setting << "/dev/ttyACM0";
    // An unquoted comma in an INI value can make QSettings read a list; the row expects the whole
    // path back.
    QTest::newRow("setting with a comma")
        << "" << QByteArray("port=/dev/serial/by-path/usb-0:1,2-port0\n") << S::Setting
        << "/dev/serial/by-path/usb-0:1,2-port0";
    QTest::newRow("command line wins")
        << "/dev/ttyUSB3" << QByteArray("port=/dev/ttyACM0\n") << S::CommandLine << "/dev/ttyUSB3";
    // An empty or blank setting counts as no setting and falls back to the numbering.
    QTest::newRow("empty setting: numbering")
        << "" << QByteArray("port=\n") << S::Numbering << first;
    QTest::newRow("blank setting: numbering")
        << "" << QByteArray("port=\"  \"\n") << S::Numbering << first;
    // Under [serial] the key is serial/port, not port, so it is not picked up.
    QTest::newRow("other keys: numbering")
        << "" << QByteArray("[serial]\nport=/dev/ttyACM0\n") << S::Numbering << first;
}

void TestPortChoice::decide()
{
    QFETCH(QString, commandLine);
    QFETCH(QByteArray, settingsFile);
    QFETCH(PortChoice::Source, source);
    QFETCH(QString, port1);

    // The tree holds only ttyS1 and ttyUSB0, so the numbering has ports 1 and 2 alone.
    SysfsTree tree;
    QVERIFY(tree.tty(QStringLiteral("ttyS1"), "4\n"));
    QVERIFY(tree.tty(QStringLiteral("ttyUSB0")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quillet.conf"));
    // An empty row writes no file, and the QSettings then finds no keys at that path.
    if (!settingsFile.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(settingsFile) == settingsFile.size());
    }
    const QSettings settings(path, QSettings::IniFormat);

    const PortChoice choice = PortChoice::decide(commandLine, settings);
    QCOMPARE(choice.source, source);
    port1.replace(QStringLiteral("DEV"), tree.devRoot());
    QCOMPARE(choice.pathOf(1, tree.root(), tree.devRoot()), port1);
    // Other numbers keep the numbering whatever port 1 is.
    QCOMPARE(choice.pathOf(2, tree.root(), tree.devRoot()),
             tree.devRoot() + QStringLiteral("/ttyUSB0"));
    // With two devices in the tree, port 3 names nothing and gives an empty string.
    QCOMPARE(choice.pathOf(3, tree.root(), tree.devRoot()), QString());
}

QTEST_GUILESS_MAIN(TestPortChoice)
#include "test_port_choice.moc"
