// connectUnixSocket: a non-blocking, close-on-exec connection to a unix stream socket.
//
// Returns the descriptor, or -1 with the reason (naming the path) in `why`; nothing is left open
// then. The caller owns and closes the descriptor.
#pragma once

#include <QString>

int connectUnixSocket(const QString &path, QString &why);
