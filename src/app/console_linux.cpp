#include "app/console.h"

void useParentConsole()
{
    // A terminal program's output already goes to its terminal.
}

void closeOnConsoleEnd(std::function<void()>)
{
    // The terminal's signals end the program; the kernel closes the port and drops DTR.
}
