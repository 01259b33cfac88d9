#pragma once
// What the client records of its work, one function per event, at info level
// unless said otherwise. None of them takes a typed value, a kept record's or a
// draft's values, the database password or a statement: numbers, row IDs,
// file names, hosts, paths and account names only, and failures in their bare
// form (see db/redact.h).
#include "db/connection.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eventlog {

// A Windows-1252 text that holds no patient data.
QString text(std::string_view cp1252);
// A text that may embed a database failure: that part bare.
QString bare(const QString &text);
// Why something failed, bare.
QString failure(std::exception_ptr why);
// Milliseconds of a steady clock, for durations.
std::int64_t clock();

void started(const QString &version, const QString &maskFile, const QString &maskFingerprint,
             const QString &settingsFile, const QString &presetFile, const QString &logFile);
void ending();

void linkConnected(const std::string &host, int port);
void linkEnded(const std::string &host, int port);
void linkFailed(const std::string &host, int port, const QString &socketError, bool wasConnected);
// A server message by its kind; the database path with its host and the
// account's user name, never its password.
void received(const std::vector<std::string> &fields, const std::string &linkHost);
void announced();

// Every attach of a database connection (db::Connection::onAttach).
void attached(const db::Connection &connection, const db::AttachEvent &event);

void saved(const std::string &number, const std::string &rowId, std::int64_t startedMs);
// `pendingRowId`: a row whose commit went out without an answer (it may be stored).
void saveFailed(const std::string &number, const std::string &pendingRowId, std::int64_t startedMs,
                std::exception_ptr why);
void saveUnanswered(int seconds);

void listFailed(std::exception_ptr why);
void listUnanswered(int seconds);

void kept(const QString &file, const std::string &number, const std::string &rowId);
void storedFromOutbox(const QString &file, const std::string &number, const std::string &rowId);
void setAside(const QString &file, const std::string &number, const std::string &rowId);
// The unfinished rewrite of a record whose drainer ended half-way, removed.
void cutOffRewrite(const QString &file);

void draftRestored(const QString &file, const std::string &savedAt, int fields);
void draftSetAside(const QString &file);
void draftWritten(int fields); // debug
void draftRemoved();           // debug

// A message box: error, confirmation or question, with the answer to a question.
void box(const char *kind, const QString &text, std::optional<bool> answer = std::nullopt);

} // namespace eventlog
