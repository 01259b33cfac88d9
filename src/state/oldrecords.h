#pragma once
// The files in which version 1.1.0 kept a patient on its way, read when the
// journal takes them over (state/carryover.h) and nowhere else. Each holds data
// only; what reads is exactly what 1.1.0 wrote (the writers are kept so that
// tests and the fuzzer can make such files):
//
//   kept record   "ROZOUTBOX 2": deployment, time, database, a noted row, and
//                 per field its column and value ("ROZOUTBOX 1": the first
//                 format, whose assignment list is read back strictly, never run)
//   notice        "ROZNOTICE 1": the deployment number of an owed notice
//   stored mark   "ROZOUTBOX STORED": a record stored whose file could not go
#include "util/assignments.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace state {

struct WaitingRecord {
    std::string deploymentNumber; // read when "Speichern" was pressed
    std::string savedAt;          // "yyyy-MM-ddTHH:mm:ss"
    util::Values values;          // column and value, as the mask gave them
    // The database the record belongs to: its connection string, its creation
    // time and its file as the server names it (the first format knows none of
    // them, the earliest records of the second format not the name).
    std::string database, databaseCreated;
    // A row of it that may be stored already, and the attachment that wrote it.
    std::string rowId, attachmentId, attachmentSince;
    std::string databaseName;

    bool operator==(const WaitingRecord &) const = default;
};

std::string writewaiting(const WaitingRecord &r);
// Reads exactly what writewaiting writes, and the records of the first format.
// Nothing for any other text.
std::optional<WaitingRecord> readwaiting(std::string_view text);

std::string writenotice(const std::string &deploymentNumber);
// The deployment number, which must stay one message of the QAV link.
std::optional<std::string> readnotice(std::string_view text);

std::string writestoredmark();
bool isstoredmark(std::string_view text);

// What one such file is.
enum class OldStage { Unreadable, ToStore, RowNoted, NoticeOwed, Done };
struct OldRecord {
    OldStage stage = OldStage::Unreadable;
    WaitingRecord waiting; // ToStore, RowNoted
    std::string number;    // NoticeOwed: the deployment number of the notice
};
OldRecord readoldrecord(std::string_view text);

} // namespace state
