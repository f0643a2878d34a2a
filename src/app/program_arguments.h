// The arguments the program was started with, as text, before anything reads them.
//
// programArguments() gives them without the program's name. On Windows they are read from the
// process's own wide-character command line (GetCommandLineW, split by CommandLineToArgvW, as Qt
// splits it for QCoreApplication::arguments()), so a device name or settings text in characters
// outside the ANSI code page (Japanese on a Western Windows, say) arrives whole; `argv`, which the
// C runtime made through that code page, is used there only if the split fails. On Linux `argv`
// is decoded as the locale's text. It never fails.
#pragma once

#include <QStringList>

QStringList programArguments(int argc, char *argv[]);
