#include "app/session_end.h"

void closeOnConsoleEnd(std::function<void()>)
{
    // The terminal's signals end the program; the kernel closes the port and drops DTR.
}
