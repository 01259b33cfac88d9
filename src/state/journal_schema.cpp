#include "state/journal_internal.h"
#include "util/messages.h"

#include <cstddef>
#include <iterator>

namespace state {

namespace {
// The journal's layout; user_version counts its versions.
constexpr int schemaVersion = 3;
constexpr const char *schema = R"sql(
CREATE TABLE patient (
  number INTEGER PRIMARY KEY AUTOINCREMENT,
  stage TEXT NOT NULL CHECK (stage IN ('to store', 'row noted', 'notice owed', 'done', 'set aside')),
  station TEXT NOT NULL DEFAULT '',
  discarded INTEGER NOT NULL DEFAULT 0,
  any_database INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 1,
  deployment TEXT NOT NULL,
  saved_at TEXT NOT NULL,
  db_connection TEXT NOT NULL DEFAULT '',
  db_created TEXT NOT NULL DEFAULT '',
  db_name TEXT NOT NULL DEFAULT '',
  row_id TEXT NOT NULL DEFAULT '',
  attachment_id TEXT NOT NULL DEFAULT '',
  attachment_since TEXT NOT NULL DEFAULT '',
  notice_order INTEGER,
  claim TEXT NOT NULL DEFAULT '',
  claim_station TEXT NOT NULL DEFAULT '',
  claim_until INTEGER NOT NULL DEFAULT 0,
  reason TEXT NOT NULL DEFAULT '',
  changed_ms INTEGER NOT NULL
);
CREATE UNIQUE INDEX patient_in_mask ON patient (station) WHERE station <> '';
CREATE INDEX patient_stage ON patient (stage, station, number);
CREATE TABLE patient_value (
  patient INTEGER NOT NULL REFERENCES patient (number) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  column_name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (patient, position)
) WITHOUT ROWID;
CREATE TABLE noted_try (
  patient INTEGER NOT NULL REFERENCES patient (number) ON DELETE CASCADE,
  try INTEGER NOT NULL,
  deployment TEXT NOT NULL,
  PRIMARY KEY (patient, try)
) WITHOUT ROWID;
CREATE TABLE noted_value (
  patient INTEGER NOT NULL,
  try INTEGER NOT NULL,
  position INTEGER NOT NULL,
  column_name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (patient, try, position),
  FOREIGN KEY (patient, try) REFERENCES noted_try (patient, try) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE TABLE draft (
  number INTEGER PRIMARY KEY AUTOINCREMENT,
  station TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('current', 'set aside')),
  fingerprint TEXT NOT NULL,
  saved_at TEXT NOT NULL
);
CREATE UNIQUE INDEX draft_current ON draft (station) WHERE state = 'current';
CREATE TABLE draft_value (
  draft INTEGER NOT NULL REFERENCES draft (number) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  field TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (draft, position)
) WITHOUT ROWID;
CREATE TABLE imported (
  file TEXT NOT NULL,
  digest TEXT NOT NULL,
  what TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  PRIMARY KEY (file, digest)
) WITHOUT ROWID;
)sql";

// upgrades[n] takes a journal of version n to n + 1 inside the opening
// transaction; version 0 is a file just made. A new layout appends its step
// and raises schemaVersion: a journal of an earlier version takes every step
// after its own.
using Upgrade = void (*)(sqlite::Database &);

void create(sqlite::Database &d) { d.exec(schema); }

// 2: the next notice's place is found through an index (done patients are
// kept a week: no save may scan them), and what was salvaged from a damaged
// journal set aside is remembered.
void indexedNoticesAndSalvage(sqlite::Database &d)
{
    d.exec(R"sql(
CREATE INDEX patient_notice_order ON patient (notice_order);
CREATE TABLE salvaged (
  file TEXT PRIMARY KEY,
  at_ms INTEGER NOT NULL,
  patients INTEGER NOT NULL,
  notices INTEGER NOT NULL,
  noted INTEGER NOT NULL,
  aside INTEGER NOT NULL,
  unreadable INTEGER NOT NULL,
  failure TEXT NOT NULL DEFAULT ''
) WITHOUT ROWID;
)sql");
}

// 3: a patient may be the correction of a stored row.
void corrections(sqlite::Database &d) { d.exec("ALTER TABLE patient ADD COLUMN correction INTEGER NOT NULL DEFAULT 0"); }

constexpr Upgrade upgrades[] = {create, indexedNoticesAndSalvage, corrections};
static_assert(std::size(upgrades) == std::size_t(schemaVersion), "one step to each version");
} // namespace

void Journal::upgradeSchema(sqlite::Database &d)
{
    sqlite::Statement v(d, "PRAGMA user_version");
    v.step();
    const std::int64_t version = v.integer(0);
    v.reset();
    if (version > schemaVersion)
        throw JournalError(
            util::format(util::msg::journalCannotOpen, detail::nativeName(file_), util::msg::journalNewer), false);
    // This program never writes a version below 0: no step knows such a file.
    if (version < 0 || version == schemaVersion)
        return;
    for (std::int64_t from = version; from < schemaVersion; ++from)
        upgrades[from](d);
    d.exec("PRAGMA user_version = " + std::to_string(schemaVersion));
}

} // namespace state
