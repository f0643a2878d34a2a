// The one mapping from errno to CommError: the number each system error gets at each step of the
// device layer, and the words that tell which step it was.
#include "serial/comm_error.h"

#include <QTest>

#include <cerrno>

// Step and Code are registered as metatypes so that QTest::addColumn and QFETCH can carry them as
// typed data columns.
Q_DECLARE_METATYPE(CommError::Step)
Q_DECLARE_METATYPE(CommError::Code)

class TestCommError : public QObject
{
    Q_OBJECT
private slots:
    void fromSystemError_data();
    void fromSystemError();
};

void TestCommError::fromSystemError_data()
{
    using S = CommError::Step;
    // The error is a plain int so each row can hold an errno constant such as ENOENT as it stands.
    QTest::addColumn<int>("err");
    QTest::addColumn<S>("step");
    QTest::addColumn<CommError::Code>("code");
    QTest::addColumn<QString>("says");

    // The descriptions are compared only by prefix, so these hold the opening words for a failed
    // open and for a lost line; whatever follows them is not checked.
    const QString opening = QStringLiteral("/dev/quillet-none を開くことができません");
    const QString lost
        = QStringLiteral("/dev/quillet-none との通信が途絶えたため、ポートを閉じました。");
    QTest::newRow("open, no such path") << ENOENT << S::Open << CommError::DeviceMissing << opening;
    QTest::newRow("open, no device") << ENXIO << S::Open << CommError::DeviceMissing << opening;
    QTest::newRow("open, busy") << EBUSY << S::Open << CommError::PortBusy << opening;
    // EWOULDBLOCK at the Lock step gives PortBusy, the same code as EBUSY at Open.
    QTest::newRow("lock taken") << EWOULDBLOCK << S::Lock << CommError::PortBusy << opening;
    QTest::newRow("open, permission")
        << EACCES << S::Open << CommError::PermissionDenied << opening;
    QTest::newRow("open, not permitted")
        << EPERM << S::Open << CommError::PermissionDenied << opening;
    QTest::newRow("settings of no tty")
        << ENOTTY << S::ReadSettings << CommError::NotSerialDevice << opening;
    // EIO gives HungUp at Open as well as at Transfer, so here the code follows errno and not the
    // step.
    QTest::newRow("open, I/O error") << EIO << S::Open << CommError::HungUp << opening;
    QTest::newRow("open, other") << EINVAL << S::Open << CommError::IoFailure << opening;
    QTest::newRow("modem lines") << EINVAL << S::ModemLines << CommError::IoFailure << opening;
    // EINVAL gives IoFailure at every step shown; ApplySettings differs only in having its own
    // opening words.
    QTest::newRow("settings refused")
        << EINVAL << S::ApplySettings << CommError::IoFailure
        << QStringLiteral("/dev/quillet-none を設定することができません");
    // With EIO and EINVAL, a further phrase must follow the lost-line text, while the ENXIO and
    // ENODEV rows check only the lost-line text.
    QTest::newRow("line hung up") << EIO << S::Transfer << CommError::HungUp
                                  << lost + QStringLiteral("回線が切断されました");
    QTest::newRow("line gone") << ENXIO << S::Transfer << CommError::HungUp << lost;
    QTest::newRow("device gone") << ENODEV << S::Transfer << CommError::HungUp << lost;
    QTest::newRow("line failed") << EINVAL << S::Transfer << CommError::IoFailure
                                 << lost + QStringLiteral("入出力エラー: ");
}

void TestCommError::fromSystemError()
{
    QFETCH(int, err);
    QFETCH(CommError::Step, step);
    QFETCH(CommError::Code, code);
    QFETCH(QString, says);
    const CommError e = CommError::fromSystemError(err, step, QStringLiteral("/dev/quillet-none"));
    QCOMPARE(e.code(), code);
    QVERIFY2(e.description().startsWith(says), qPrintable(e.description()));
    // For Transfer rows, meansHangUp must agree with the mapping: ENODEV gives true and HungUp,
    // while EINVAL gives false and IoFailure.
    if (step == CommError::Step::Transfer) // a read or write the device layer reports as a hang-up
        QCOMPARE(CommError::meansHangUp(err), code == CommError::HungUp);
}

QTEST_GUILESS_MAIN(TestCommError)
#include "test_comm_error.moc"
