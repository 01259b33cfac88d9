#include "app/console.h"

#include <algorithm>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

namespace app {

namespace {

HANDLE handleOf(std::FILE *f)
{
    const int fd = _fileno(f);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool isConsole(HANDLE h)
{
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

// A window program gets no console of its own; started from one it has either
// none at all or handles that do not reach it. Its text then goes to the
// console of the program that started it (cmd, PowerShell), opened once.
HANDLE parentConsole()
{
    static const HANDLE console = [] {
        if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::GetLastError() != ERROR_ACCESS_DENIED)
            return INVALID_HANDLE_VALUE; // no console there (ACCESS_DENIED: attached already)
        return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    }();
    return console;
}

bool writeConsole(HANDLE h, const QString &text)
{
    // In pieces: older consoles refuse one call of more than about 64 KiB. A
    // letter of two UTF-16 units stays in one piece.
    const auto *p = reinterpret_cast<const wchar_t *>(text.utf16());
    for (qsizetype left = text.size(); left > 0;) {
        qsizetype piece = std::min<qsizetype>(left, 8192);
        if (piece < left && QChar::isHighSurrogate(char16_t(p[piece - 1])))
            --piece;
        DWORD written = 0;
        if (!::WriteConsoleW(h, p, DWORD(piece), &written, nullptr) || written == 0)
            return false;
        p += written;
        left -= qsizetype(written);
    }
    return true;
}

bool connected(HANDLE h)
{
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

} // namespace

QStringList commandLineArguments(int argc, char *argv[])
{
    // argv is in the ANSI code page, which loses every letter outside it.
    int n = 0;
    if (wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << QString::fromWCharArray(wide[i]);
        ::LocalFree(wide);
        return out;
    }
    QStringList out;
    for (int i = 0; i < argc; ++i)
        out << QString::fromLocal8Bit(argv[i]);
    return out;
}

void printText(std::FILE *to, const QString &text)
{
    const HANDLE h = handleOf(to);
    const bool standard = to == stdout || to == stderr;
    if (isConsole(h)) {
        std::fflush(to);
        if (writeConsole(h, text) || !standard)
            return;
    } else if (connected(h)) {
        // A file, a pipe, NUL: one encoding for every reader.
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
        std::fflush(to);
        return;
    } else if (!standard) {
        return;
    }
    if (const HANDLE console = parentConsole(); isConsole(console))
        writeConsole(console, text);
}

} // namespace app
