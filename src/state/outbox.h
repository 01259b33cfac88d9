#pragma once
// Patients registered while the database could not be reached: one file per
// record in the user's data folder, stored in the database later, oldest first.
// Each file holds data only (the deployment, each saved column with its value,
// where a row of it may already be) and never SQL; it is removed once the
// record is stored.
#include "util/assignments.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace state {

struct WaitingRecord {
    std::string deploymentNumber; // read when "Speichern" was pressed
    std::string savedAt;          // "yyyy-MM-ddTHH:mm:ss"
    util::Values values;          // column and value, as the mask gave them
    // The database the record belongs to: its connection string (for display),
    // its creation time and its file as the server names it (empty in records
    // of earlier versions, which did not know them).
    std::string database, databaseCreated;
    // A row of it that may be stored already, and the attachment that wrote it.
    std::string rowId, attachmentId, attachmentSince;
    std::string databaseName;

    bool operator==(const WaitingRecord &) const = default;
};

std::string writewaiting(const WaitingRecord &r);
// Reads exactly what writewaiting writes, and the records of the first version
// (whose assignment list is read back by the strict reader, never run). Nothing
// for any other text.
std::optional<WaitingRecord> readwaiting(std::string_view text);
// Whether `text` is what a stored record's file becomes when it cannot be removed.
bool isstoredmark(std::string_view text);

class Outbox {
public:
    explicit Outbox(QString folder) : folder_(std::move(folder)) {}
    QString folder() const { return folder_; }

    // Writes the record durably (user-only, atomic) and returns its file; throws
    // util::Error when it cannot be written.
    QString add(const WaitingRecord &r);
    // Moves a record written elsewhere (the mask's own, once it leaves the mask)
    // into the outbox in one rename; returns its new file. `r` is what the file
    // holds (for the event log). Throws util::Error.
    QString adopt(const QString &file, const WaitingRecord &r);
    // Rewrites a record in place (atomic); false when that failed.
    bool update(const QString &file, const WaitingRecord &r);
    // The waiting records' files, oldest first (not those claimed right now).
    QStringList files() const;
    // How many records wait, those being stored right now included.
    int count() const;
    // Nothing when the file cannot be read or is no record waiting to be stored
    // (state/patientrecord.h tells every stage).
    std::optional<WaitingRecord> read(const QString &file) const;
    // Gone once stored. A file that cannot be removed is marked stored in
    // place, so that it is never stored twice; false only when neither worked.
    bool remove(const QString &file);
    // Renamed so that it is never drained again, kept for an administrator;
    // returns the new name (empty when it could not be renamed).
    QString setAside(const QString &file);

    // Claims the record for this process before it is stored: renamed so that
    // no other drainer picks it up. Returns the claimed name, or empty when
    // another process was first.
    QString claim(const QString &file);
    // Gives a claimed record back (not stored this time).
    bool unclaim(const QString &claimed);
    // Gives back the claims of processes that are gone (a crash or a power cut
    // between claiming and finishing); returns how many.
    int returnStaleClaims();

private:
    QString folder_;
};

} // namespace state
