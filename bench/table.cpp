/*
 * Implements the benchmark helpers: rows printed as a Markdown table, message boxes recorded
 * instead of shown, and CPU time read with getrusage.
 */
#include "table.h"

#include <cstdio>
#include <utility>
#include <sys/resource.h>

QString yesNo(bool met)
{
    return met ? QStringLiteral("yes") : QStringLiteral("**no**");
}

void printTable(const QList<Row> &rows)
{
    std::printf("| measure | result | target | met |\n|---|---:|---|---|\n");
    for (const Row &r : rows)
        std::printf("| %s | %s | %s | %s |\n", qPrintable(r.what), qPrintable(r.value),
                    qPrintable(r.target), qPrintable(r.met));
}

void RecordingBoxes::msgBox(const QString &prompt, msgbox::Style, const QString &)
{
    shown.append(prompt);
    // Clearing whileShown before running it keeps it to one box, even when it opens another; open
    // counts boxes still inside it.
    if (const std::function<void()> hold = std::exchange(whileShown, nullptr)) {
        ++open;
        hold();
        --open;
    }
}

double cpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}
