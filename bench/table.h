// The benchmarks' shared pieces: their result table (Markdown: measure, result, target, met),
// the message boxes they record instead of showing, and the process's CPU time. None fails.
#pragma once

#include "link/message_boxes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct Row
{
    QString what;
    QString value;
    QString target;
    QString met;
};

// "yes", or a bold "no" that stands out in the table.
QString yesNo(bool met);
void printTable(const QList<Row> &rows);

// Boxes that close at once, or, while `whileShown` is set, stay open while it runs (it runs the
// event loop, as a modal box does).
class RecordingBoxes : public MessageBoxes
{
public:
    void msgBox(const QString &prompt, msgbox::Style style, const QString &title) override;
    QStringList shown;
    std::function<void()> whileShown; // for the next box only
    int open = 0;
};

// CPU time this process has used (all its threads), in ms.
double cpuMs();
