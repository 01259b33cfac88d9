#pragma once
// A patient's one record, from the press of "Speichern" until its notice has
// left for the QAV server. It is one file at any time, replaced whole at each
// step (write to a temporary file, rename) and moved between folders by one
// rename; which folder holds it is a view of its stage, never a second copy:
//
//   stage        what the file holds                      where                     a restart ...
//   ToStore      deployment, values, database             the mask's note, outbox   stores it (the mask's
//                                                                                    note: its next save)
//   RowNoted     + the row and the attachment of a         the mask's note, outbox   completes that row once
//                commit whose answer never came                                      the attachment is fenced
//   NoticeOwed   the deployment number                     the mask's note, outbox,  moves it among the
//                                                          notices                   notices and sends it
//   Done         "stored" (a file that could not be        outbox                    removes it
//                removed after its row was stored)
//
// The mask's note ("pending.patient") is the record while its patient is in
// the mask (a RowNoted note: the next save completes that row). Without the
// patient in the mask after a restart, a ToStore or RowNoted note is kept in
// the outbox: "Speichern" was pressed for it. Everything is read back as data.
#include "state/outbox.h"

#include <string>
#include <string_view>

namespace state {

enum class Stage { Unreadable, ToStore, RowNoted, NoticeOwed, Done };

struct PatientRecord {
    Stage stage = Stage::Unreadable;
    WaitingRecord waiting; // ToStore, RowNoted
    std::string number;    // NoticeOwed: the deployment number of the notice
};

PatientRecord readrecord(std::string_view text);
// The record in `file` (Unreadable when it cannot be read).
PatientRecord readrecordfile(const QString &file);

} // namespace state
