/* What tests/windows/console-under-wine needs inside Wine's console:
 *
 *   console-helper read FILE
 *       writes the console's output code page ("Codepage 850") and then every
 *       row of its screen buffer (trailing blanks dropped) to FILE in UTF-8:
 *       what the console shows, letter for letter.
 *   console-helper bare PROGRAM ARGUMENT...
 *       runs PROGRAM with no standard handles at all, as Windows starts a
 *       window program from a console, waits, and ends with its exit status.
 *
 * Built by the test with MinGW-w64; Unicode throughout (wmain). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static int readBuffer(const wchar_t *file)
{
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_EXISTING, 0, NULL);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out, &info))
        return 3;
    FILE *f = _wfopen(file, L"wb");
    if (!f)
        return 3;
    fprintf(f, "Codepage %u\n", GetConsoleOutputCP());
    const SHORT width = info.dwSize.X;
    wchar_t *row = malloc(sizeof(wchar_t) * (size_t)width);
    char *utf8 = malloc((size_t)width * 4 + 2);
    /* Up to the cursor's row: what has been written so far. */
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        COORD at = {0, y};
        DWORD n = 0;
        if (!ReadConsoleOutputCharacterW(out, row, (DWORD)width, at, &n))
            return 3;
        while (n > 0 && row[n - 1] == L' ')
            --n;
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, row, (int)n, utf8, width * 4, NULL, NULL);
        fwrite(utf8, 1, (size_t)bytes, f);
        fputc('\n', f);
    }
    fclose(f);
    return 0;
}

/* One argument as CreateProcess splits them again (CommandLineToArgvW's rules). */
static void appendQuoted(wchar_t *line, const wchar_t *arg)
{
    wcscat(line, L"\"");
    for (const wchar_t *p = arg;; ++p) {
        size_t slashes = 0;
        while (*p == L'\\') {
            ++slashes;
            ++p;
        }
        if (*p == 0 || *p == L'"') {
            /* Backslashes before a quote (or the closing one) are doubled. */
            for (size_t i = 0; i < slashes * 2 + (*p == L'"'); ++i)
                wcscat(line, L"\\");
            if (*p == 0)
                break;
            wcscat(line, L"\"");
        } else {
            for (size_t i = 0; i < slashes; ++i)
                wcscat(line, L"\\");
            wchar_t c[2] = {*p, 0};
            wcscat(line, c);
        }
    }
    wcscat(line, L"\" ");
}

static int runBare(int argc, wchar_t **argv)
{
    size_t size = 1;
    for (int i = 0; i < argc; ++i)
        size += wcslen(argv[i]) * 2 + 4;
    wchar_t *line = calloc(size, sizeof(wchar_t));
    for (int i = 0; i < argc; ++i)
        appendQuoted(line, argv[i]);
    STARTUPINFOW si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES; /* all three NULL */
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(argv[0], line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return 125;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 125;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)status;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && wcscmp(argv[1], L"read") == 0)
        return readBuffer(argv[2]);
    if (argc >= 3 && wcscmp(argv[1], L"bare") == 0)
        return runBare(argc - 2, argv + 2);
    fputs("usage: console-helper read FILE | bare PROGRAM ARGUMENT...\n", stderr);
    return 2;
}
