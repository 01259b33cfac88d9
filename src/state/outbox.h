#pragma once
// Patients registered while the database could not be reached: one file per
// record in the user's data folder, stored in the database later, oldest first.
// Each file holds what the save needs and is removed once the record is stored.
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace state {

struct WaitingRecord {
    std::string deploymentNumber; // read when "Speichern" was pressed
    std::string assignments;      // the assignment list as the mask built it then
    std::string unresolvedId;     // a row that may be stored already (see patient::Record)
    std::string savedAt;          // local time, "yyyy-MM-ddTHH:mm:ss"

    bool operator==(const WaitingRecord &) const = default;
};

std::string writewaiting(const WaitingRecord &r);
std::optional<WaitingRecord> readwaiting(std::string_view text);

class Outbox {
public:
    explicit Outbox(QString folder) : folder_(std::move(folder)) {}
    QString folder() const { return folder_; }

    // Writes the record durably (user-only, atomic) and returns its file; throws
    // util::Error when it cannot be written.
    QString add(const WaitingRecord &r);
    // Rewrites a record in place (atomic); false when that failed.
    bool update(const QString &file, const WaitingRecord &r);
    // The waiting records' files, oldest first.
    QStringList files() const;
    int count() const { return int(files().size()); }
    std::optional<WaitingRecord> read(const QString &file) const;
    bool remove(const QString &file);

private:
    QString folder_;
};

} // namespace state
