// Probes the benchmark reads the window with.
//
// StallMeter: a precise 2 ms timer; the longest gap between two of its ticks beyond 2 ms is the
// longest the event loop was kept from running a timer while it was on. It also notes how much of
// that gap the thread spent running (the rest it was waiting for a CPU, on a busy machine).
// BoxWatcher: follows how many characters (UTF-16 units) the receive box holds (after each change) and
// notes when that count first reaches each of a list of marks, and the time of the last change.
// residentKiB(): this process's resident set from /proc, or -1 if it cannot be read.
// waitUntil(): runs the event loop until `done` holds or the time is up; returns `done()`.
#pragma once

class Form1;

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class ReceiveBox;

class StallMeter : public QObject
{
public:
    StallMeter();
    void start();
    void stop() { m_timer.stop(); }
    double longestMs() const { return m_longestNs / 1e6; }
    // The share of that longest gap (the tick included) the thread spent running, in percent.
    double longestRunningPercent() const;

private:
    void tick();

    QTimer m_timer;
    qint64 m_lastNs = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestCpuNs = 0;
};

class BoxWatcher : public QObject
{
public:
    explicit BoxWatcher(ReceiveBox *box);
    // Watches for these counts of held characters, in rising order; clears what was noted.
    void expect(const QList<qint64> &marks);
    qint64 held() const;
    bool reachedAll() const { return m_reachedNs.size() == m_marks.size(); }
    const QList<qint64> &reachedNs() const { return m_reachedNs; }
    qint64 changes() const { return m_changes; }

private:
    void changed();

    ReceiveBox *m_box;
    QList<qint64> m_marks;
    QList<qint64> m_reachedNs;
    qint64 m_changes = 0;
};

qint64 residentKiB();

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout);
void settle(std::chrono::milliseconds time);
// Shows the window and presses its button, which opens port 1; whether the port is open then.
bool showAndOpen(Form1 &form);
