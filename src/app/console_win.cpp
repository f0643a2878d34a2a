/*
 * Windows side of console.h: it attaches to the parent's console only when stdout or stderr has no
 * usable handle, and reopens just those streams on it. Text goes to a console as UTF-16 and to
 * anything else as UTF-8.
 */
#include "app/console.h"

#include <cstdio>
#include <io.h>
#include <windows.h>

void useParentConsole()
{
    const auto unset = [](DWORD which) {
        const HANDLE h = ::GetStdHandle(which);
        return h == nullptr || h == INVALID_HANDLE_VALUE || ::GetFileType(h) == FILE_TYPE_UNKNOWN;
    };
    const bool out = unset(STD_OUTPUT_HANDLE), err = unset(STD_ERROR_HANDLE);
    // Nothing is attached when both streams already lead somewhere, so a redirection is kept. A
    // failed attach, with no parent console, leaves the streams as they were.
    if (!(out || err) || !::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (out)
        std::freopen("CONOUT$", "w", stdout);
    if (err)
        std::freopen("CONOUT$", "w", stderr);
}

void print(std::FILE *stream, const QString &text)
{
    std::fflush(stream);
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console handle, so a file or a pipe fails here and falls
    // through.
    if (h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode)) {
        DWORD written = 0;
        ::WriteConsoleW(h, reinterpret_cast<const wchar_t *>(text.utf16()), DWORD(text.size()),
                        &written, nullptr);
        return;
    }
    // A file or a pipe: UTF-8 (the stream, in text mode, ends its lines with CR LF).
    std::fputs(text.toUtf8().constData(), stream);
}
