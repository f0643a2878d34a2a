// The errors between two snapshots of a port's error counters, also across a counter's wrap.
#include "serial/error_counters.h"

#include <QTest>

// Registers ErrorCounters as a Qt meta-type, so it can be a column in since_data and read back
// with QFETCH.
Q_DECLARE_METATYPE(ErrorCounters)

// Printed by QCOMPARE when two snapshots differ.
char *toString(const ErrorCounters &c)
{
    // The fields print in the order the brace initialisers in since_data fill them: frame, parity,
    // brk, overrun, bufOverrun.
    return QTest::toString(
        QStringLiteral("{frame %1, parity %2, brk %3, overrun %4, bufOverrun %5}")
            .arg(c.frame)
            .arg(c.parity)
            .arg(c.brk)
            .arg(c.overrun)
            .arg(c.bufOverrun));
}

class TestErrorCounters : public QObject
{
    Q_OBJECT
private slots:
    void since_data();
    void since();
};

void TestErrorCounters::since_data()
{
    QTest::addColumn<ErrorCounters>("earlier");
    QTest::addColumn<ErrorCounters>("now");
    QTest::addColumn<ErrorCounters>("errors");

    // top is the largest uint32 value. Each expected row is now minus earlier modulo 2^32, so a
    // counter that passed top and restarted still gives a small count.
    constexpr std::uint32_t top = 0xFFFFFFFFu;
    QTest::newRow("nothing happened")
        << ErrorCounters{1, 2, 3, 4, 5} << ErrorCounters{1, 2, 3, 4, 5} << ErrorCounters{};
    QTest::newRow("each counter on its own")
        << ErrorCounters{10, 20, 30, 40, 50} << ErrorCounters{11, 22, 33, 44, 55}
        << ErrorCounters{1, 2, 3, 4, 5};
    // Frame goes from top-1 to 1: two steps to 0, one more to 1, so 3 errors. Brk counts plainly
    // from 0 to 2.
    QTest::newRow("frame wraps, break counts, the rest stand")
        << ErrorCounters{top - 1, 5, 0, 7, 1} << ErrorCounters{1, 5, 2, 7, 1}
        << ErrorCounters{3, 0, 2, 0, 0};
    QTest::newRow("frame from the top to zero")
        << ErrorCounters{top, 0, 0, 0, 0} << ErrorCounters{} << ErrorCounters{1, 0, 0, 0, 0};
    QTest::newRow("parity wraps") << ErrorCounters{0, top, 0, 0, 0} << ErrorCounters{0, 4, 0, 0, 0}
                                  << ErrorCounters{0, 5, 0, 0, 0};
    QTest::newRow("break wraps") << ErrorCounters{0, 0, top - 2, 0, 0}
                                 << ErrorCounters{0, 0, 0, 0, 0} << ErrorCounters{0, 0, 3, 0, 0};
    // 0xFFFFFFF0 is 15 below top, so reaching 0 takes 16 steps and reaching 2 takes 18.
    QTest::newRow("overrun wraps") << ErrorCounters{0, 0, 0, 0xFFFFFFF0u, 0}
                                   << ErrorCounters{0, 0, 0, 2, 0} << ErrorCounters{0, 0, 0, 18, 0};
    QTest::newRow("buffer overflow wraps")
        << ErrorCounters{0, 0, 0, 0, top} << ErrorCounters{0, 0, 0, 0, 0}
        << ErrorCounters{0, 0, 0, 0, 1};
    // Every field starts at top, so a field that ends at k has counted k+1 errors: 0..4 give 1..5.
    QTest::newRow("all wrap at once")
        << ErrorCounters{top, top, top, top, top} << ErrorCounters{0, 1, 2, 3, 4}
        << ErrorCounters{1, 2, 3, 4, 5};
}

void TestErrorCounters::since()
{
    QFETCH(ErrorCounters, earlier);
    QFETCH(ErrorCounters, now);
    QFETCH(ErrorCounters, errors);
    // since is called on the newer snapshot and given the older one.
    const ErrorCounters d = now.since(earlier);
    QCOMPARE(d, errors);
}

QTEST_GUILESS_MAIN(TestErrorCounters)
#include "test_error_counters.moc"
