#include "app/console.h"

void useParentConsole()
{
    // A terminal program's output already goes to its terminal.
}
