#include "app/console.h"

void useParentConsole()
{
    // A terminal program's output already goes to its terminal.
}

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}
