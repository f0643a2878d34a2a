// The send queue: bytes kept in order through any writes and compaction, and the stall rule.
#include "serial/send_queue.h"

#include <QRandomGenerator>
#include <QTest>

using namespace std::chrono_literals;

namespace {

constexpr qsizetype kLimit = 8;

} // namespace

class TestSendQueue : public QObject
{
    Q_OBJECT
private slots:
    void bytesGoOutInOrder();
    void stallRule_data();
    void stallRule();
};

// Random appends, and a line that takes random amounts in passes of random length: what it takes
// is exactly what was appended, in order, however the buffer was compacted meanwhile.
void TestSendQueue::bytesGoOutInOrder()
{
    for (quint32 seed = 1; seed <= 500; ++seed) {
        QRandomGenerator rng(seed);
        SendQueue queue(kLimit, 1h, [] {});
        QByteArray appended;
        QByteArray sent;
        for (int step = 0; step < 200; ++step) {
            if (rng.bounded(3) == 0) {
                QByteArray bytes(rng.bounded(0, 40), Qt::Uninitialized);
                for (char &c : bytes)
                    c = char(rng.bounded(256));
                queue.append(bytes);
                appended += bytes;
            }
            for (int write = rng.bounded(0, 4); write > 0 && !queue.isEmpty(); --write) {
                const qsizetype n = rng.bounded(qsizetype(0), queue.size() + 1);
                sent += queue.waiting().first(n).toByteArray();
                queue.taken(n);
            }
            queue.endPass();
            if (queue.size() != appended.size() - sent.size()
                || queue.waiting() != QByteArrayView(appended).sliced(sent.size()))
                QFAIL(qPrintable(
                    QStringLiteral("seed %1, step %2: the waiting bytes are not what is left")
                        .arg(seed)
                        .arg(step)));
        }
        QCOMPARE(sent, appended.first(sent.size()));
    }
}

void TestSendQueue::stallRule_data()
{
    // A queue of limit 8 whose stall spell is over at once (0 ms): one pass of writes, then the
    // event loop runs.
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("taken");
    QTest::addColumn<int>("passes"); // endPass() calls, one after another
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<int>("stalls");

    QTest::newRow("more than the limit waits, none taken") << 9 << 0 << 1 << false << 1;
    QTest::newRow("exactly the limit waits") << 8 << 0 << 1 << false << 0;
    QTest::newRow("some taken, more than the limit still waits") << 20 << 5 << 1 << false << 1;
    QTest::newRow("taken down to the limit") << 20 << 12 << 1 << false << 0;
    QTest::newRow("all taken") << 20 << 20 << 1 << false << 0;
    QTest::newRow("passes without progress make one spell") << 20 << 0 << 3 << false << 1;
    QTest::newRow("cleared") << 20 << 0 << 1 << true << 0;
}

void TestSendQueue::stallRule()
{
    QFETCH(int, appended);
    QFETCH(int, taken);
    QFETCH(int, passes);
    QFETCH(bool, cleared);
    QFETCH(int, stalls);

    int reported = 0;
    SendQueue queue(kLimit, 0ms, [&] { ++reported; });
    queue.append(QByteArray(appended, 'x'));
    queue.taken(taken);
    for (int i = 0; i < passes; ++i)
        queue.endPass();
    if (cleared)
        queue.clear();
    QTest::qWait(20);
    QCOMPARE(reported, stalls);
    QCOMPARE(queue.size(), cleared ? 0 : appended - taken); // reported or not, the bytes wait

    // The spell is over: the next pass without progress starts another.
    queue.endPass();
    QTest::qWait(20);
    QCOMPARE(reported, 2 * stalls);
}

QTEST_GUILESS_MAIN(TestSendQueue)
#include "test_send_queue.moc"
