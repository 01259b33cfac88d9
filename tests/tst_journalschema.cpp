// Journals written by an earlier version of the layout are upgraded at
// opening, in place and keeping everything: the patients on their way, their
// values and noted rows, the owed notices in their order, the draft. The
// first layout is kept here as it was written to users' disks.
#include "state/journal.h"
#include "state/sqlite.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// Builds a journal file with plain SQL in its first layout, fills it, then opens it through
// state::Journal and checks what came across. The first half asks the journal itself; the second
// looks at the same file through its own read-only connection. The order of the checks matters:
// the mask's patient, the waiting count and the draft are read before the claims and the stored
// call, which change what the journal holds. This schema must not follow later changes to the
// journal, or there would be nothing left to upgrade.
constexpr const char *firstLayout = R"sql(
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

// What a station of the first layout left behind: a kept patient, one in the
// mask with a noted row and the try it wrote, two owed notices, a draft.
constexpr const char *firstContents = R"sql(
INSERT INTO patient (number, stage, station, deployment, saved_at, db_connection, db_created, db_name, changed_ms)
  VALUES (1, 'to store', '', '2026-1201', '2026-12-20T10:00:00', 'h:/a.fdb', '2026-01-01 10:00:00', '/a.fdb', 1);
INSERT INTO patient_value VALUES (1, 0, 'NAME', 'Kept');
INSERT INTO patient (number, stage, station, deployment, saved_at, db_connection, db_created, db_name, row_id,
                     attachment_id, attachment_since, changed_ms)
  VALUES (2, 'row noted', 'window', '2026-1202', '2026-12-20T10:01:00', 'h:/a.fdb', '2026-01-01 10:00:00', '/a.fdb',
          '17', '5', '2026-12-20 10:00:59', 2);
INSERT INTO patient_value VALUES (2, 0, 'NAME', 'Im Maskenfeld');
INSERT INTO noted_try VALUES (2, 0, '2026-1202');
INSERT INTO noted_value VALUES (2, 0, 0, 'NAME', 'Erster Versuch');
INSERT INTO patient (number, stage, deployment, saved_at, row_id, notice_order, changed_ms)
  VALUES (3, 'notice owed', '2026-1203', '2026-12-20T10:02:00', '18', 7, 3);
INSERT INTO patient (number, stage, deployment, saved_at, row_id, notice_order, changed_ms)
  VALUES (4, 'notice owed', '2026-1201', '2026-12-20T10:03:00', '19', 8, 4);
INSERT INTO draft (number, station, state, fingerprint, saved_at) VALUES (1, 'window', 'current', 'fp', 'then');
INSERT INTO draft_value VALUES (1, 0, 'name', 'Im Maskenfeld');
PRAGMA user_version = 1;
)sql";
} // namespace

class TstJournalSchema : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aJournalOfTheFirstLayoutKeepsEverything()
    {
        // Declared first so that it is destroyed last: the journal and the connections below close
        // their files before the folder is removed.
        QTemporaryDir dir;
        const QString file = state::Journal::fileIn(dir.path());
        {
            // The inner block closes this connection before the journal opens the file.
            sqlite::Database d(file.toStdString(), sqlite::Database::Mode::ReadWrite);
            d.exec(firstLayout);
            // Needs the tables from the line before. Its last statement sets user_version to 1,
            // the number found raised at the end of the test.
            d.exec(firstContents);
        }
        state::Journal j(file);
        QCOMPARE(j.openFailure(), std::string());
        const std::optional<state::Patient> mask = j.maskPatient();
        // QVERIFY leaves the test on failure, so an empty optional is never dereferenced below.
        QVERIFY(mask);
        // Only patient 2 has the station 'window'; the others have an empty one. The journal,
        // opened without options, must find it as its own.
        QCOMPARE(mask->number, std::int64_t(2));
        QCOMPARE(mask->values, (util::Values{{"NAME", "Im Maskenfeld"}}));
        QCOMPARE(mask->row.id, std::string("17"));
        // The noted try holds other text than the patient's current values ("Erster Versuch"
        // against "Im Maskenfeld"), so an upgrade that mixed up the two tables would show here.
        QCOMPARE(mask->row.written, (std::vector<state::Written>{{"2026-1202", {{"NAME", "Erster Versuch"}}}}));
        // Patient 1 alone counts: it is 'to store' with no station, while 2 has its row noted and
        // 3 and 4 owe notices.
        QCOMPARE(j.waiting(), 1);
        const std::optional<mask::Draft> draft = j.draft();
        QVERIFY(draft);
        QCOMPARE(draft->values, (std::vector<std::pair<std::string, std::string>>{{"name", "Im Maskenfeld"}}));

        // The notices in their order, and a new one after them.
        std::vector<state::Notice> owed = j.claimNotices();
        QCOMPARE(owed.size(), size_t(2));
        // Places 7 and 8 decide. Sorting by deployment would put patient 4 first, since 2026-1201
        // comes before 2026-1203.
        QCOMPARE(owed[0], (state::Notice{3, "2026-1203"}));
        QCOMPARE(owed[1], (state::Notice{4, "2026-1201"}));
        std::optional<state::Patient> kept = j.claimNext();
        QVERIFY(kept);
        QCOMPARE(kept->values, (util::Values{{"NAME", "Kept"}}));
        // Turns the kept patient into a third owed notice, which the next claim must return.
        QCOMPARE(j.stored(*kept, "20"), state::Journal::Recorded::Yes);
        owed = j.claimNotices();
        // The first two come back as well, because noticesLeft was never called for them.
        QCOMPARE(owed.size(), size_t(3));
        // Patient 1 has the lowest number yet comes last: with 7 and 8 taken, the highest place
        // plus one is 9.
        QCOMPARE(owed[2], (state::Notice{1, "2026-1201"}));

        // The file says which layout it has now, and the next notice's place is
        // looked up, not scanned for.
        sqlite::Database d(file.toStdString(), sqlite::Database::Mode::ReadOnly);
        sqlite::Statement v(d, "PRAGMA user_version");
        QVERIFY(v.step());
        QCOMPARE(v.integer(0), std::int64_t(3));
        // Ends the read, which a statement stopped on a row would otherwise hold open.
        v.reset();
        // Patients of the first layout are no corrections.
        sqlite::Statement corrections(d, "SELECT COUNT(*) FROM patient WHERE correction <> 0");
        // The first layout has no correction column, so this query also shows that the upgrade
        // added it.
        QVERIFY(corrections.step());
        QCOMPARE(corrections.integer(0), std::int64_t(0));
        sqlite::Statement plan(d, "EXPLAIN QUERY PLAN SELECT COALESCE(MAX(notice_order), 0) + 1 FROM patient");
        std::string how;
        // Column 3 of SQLite's query plan output is the readable description of each step.
        while (plan.step())
            how += plan.text(3) + "\n";
        // The first layout has no index of this name, so the upgrade must have created it. On
        // failure the whole plan is printed.
        QVERIFY2(how.find("patient_notice_order") != std::string::npos, how.c_str());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstJournalSchema)
#include "tst_journalschema.moc"
