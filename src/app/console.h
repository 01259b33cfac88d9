#pragma once
// The tools' side of a command line: the arguments as they were typed, and
// the text the tools print.
//   Linux: argv in the locale's encoding; text out as UTF-8.
//   Windows: the wide command line, so a path may hold any letter; text for a
//   console goes through the console's wide-character interface and shows
//   every letter whatever the console's code page; text for a file or a pipe is
//   UTF-8 (lines end in CR LF, as text files on Windows do).
#include <QString>
#include <QStringList>
#include <cstdio>

namespace app {

// The program's arguments, its own name first.
QStringList commandLineArguments(int argc, char *argv[]);

// Writes `text` to `to` at once (nothing stays buffered). On Windows a
// standard stream that is not connected (a window program started from a
// console) is the console of the program that started it, if there is one.
void printText(std::FILE *to, const QString &text);

} // namespace app
