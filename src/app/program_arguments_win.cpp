/*
 * Splits the process's wide command line and skips element 0, the program name. Only if splitting
 * fails are argv's code-page strings decoded instead.
 */
#include "app/program_arguments.h"

#include <windows.h>

#include <shellapi.h>

QStringList programArguments(int argc, char *argv[])
{
    QStringList arguments;
    int count = 0;
    if (wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            arguments << QString::fromWCharArray(wide[i]);
        ::LocalFree(wide);
        return arguments;
    }
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}
