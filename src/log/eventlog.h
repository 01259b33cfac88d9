#pragma once
// The client's event log: one message handler writes every line of Qt's logging
// (time with zone, level, category, text) to standard error and to a log file
// that is rotated by size. Safe to use from every thread. The administrators'
// tools do not install it: their output is their own.
#include <QString>
#include <QtGlobal>

namespace eventlog {

struct Options {
    QString folder; // made (user-only) when missing
    QString fileName = QStringLiteral("rozuzerodavazavo.log");
    qint64 fileBytes = 1024 * 1024; // a file is rotated before it would grow past this
    int files = 5;                  // the current file and the rotated ones together
    bool toStderr = true;
};

// Installs the handler. Returns the log file, or an empty text when it cannot be
// written (the lines then go to standard error only, and one line says why).
QString install(const Options &options);
// Back to the handler that was there before (tests).
void uninstall();

// One line as the handler writes it, without time and level: "category: text".
// Line breaks inside a message are written as "\n", so every event is one line.
QString oneline(const char *category, const QString &text);

} // namespace eventlog
