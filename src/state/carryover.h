#pragma once
// Version 1.1.0 kept a patient on its way in files of the data folder: kept
// records (outbox/*.patient, and their claims), owed notices (notices/*.notice),
// the mask's note (pending.patient) and the draft (draft.txt). At the first
// start of this version each of them is taken into the journal once, as data:
// a file goes only after the transaction that took it committed, and a file
// found again after a kill in between is known by its name and contents and
// only removed. A file that does not read is set aside as 1.1.0 did.
#include "state/journal.h"

#include <QString>
#include <string>
#include <vector>

namespace state {

// Returns what to tell the user (Windows-1252): one text per file set aside.
std::vector<std::string> carryOver(Journal &journal, const QString &dataDir);

} // namespace state
