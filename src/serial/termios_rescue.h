// The termios device's side of LineRescue (line_rescue.h): an open line's descriptor and the
// settings to give back, kept in a small record allocated with the program, where a crash
// handler can reach them without allocating or locking.
//
// hold() records a line and returns its slot, or -1 when every slot is taken (the line then has
// no last resort, and nothing else changes). release() forgets the slot before its descriptor is
// closed. restoreAll() gives every recorded line its settings back and drops DTR; it is
// async-signal-safe.
#pragma once

#include "serial/termios_native.h"

namespace TermiosRescue {

int hold(int fd, const TermiosNative::Saved &saved);
void release(int slot);
void restoreAll();

} // namespace TermiosRescue
