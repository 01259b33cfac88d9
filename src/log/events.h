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
// The patients of a deployment were read for the list: how many, never a value.
void patientsListed(const std::string &number, int rows);
void listUnanswered(int seconds);

// A line of a settings file that the client does not take as written (UTF-8 text).
void settingsProblem(const QString &file, int line, const std::string &what);

// The station's journal.
void journalOpened(const QString &file, int waiting, int noticesOwed, int setAside);
// A transition that could not be written (`what`: Windows-1252), and why.
void journalFailed(const char *what, const std::string &why);
void journalDamaged(const QString &setAsideAs);
// What of a damaged journal set aside was taken into the new one.
void journalSalvaged(const QString &from, int patients, int notices, int aside, int unreadable);
void journalOwedWritten(int left);
void journalOwedLost(int count);
void kept(std::int64_t patient, const std::string &number, const std::string &rowId);
void storedKept(std::int64_t patient, const std::string &number, const std::string &rowId);
void setAside(std::int64_t patient, const std::string &number, const std::string &rowId);
// A file of version 1.1.0 taken into the journal (`as`: what it became).
void imported(const QString &file, const char *as, std::int64_t patient);
void importFailed(const QString &file, const QString &why);

void draftRestored(const std::string &savedAt, int fields);
void draftSetAside(std::int64_t draft);
void draftWritten(int fields); // debug
void draftRemoved();           // debug

// A message box: error, confirmation or question, with the answer to a question.
// A field of the mask whose column makes every save fail (Windows-1252, no patient data).
void maskMismatch(const std::string &what);
void box(const char *kind, const QString &text, std::optional<bool> answer = std::nullopt);

} // namespace eventlog
