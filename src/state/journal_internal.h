#pragma once
// What the files of state::Journal share and nothing else needs: how its
// columns are spelled and read back, and the two templates every transition
// goes through. Private to src/state.
#include "state/journal.h"
#include "state/lifelock.h"
#include "state/sqlite.h"
#include "ui/qtext.h"
#include "util/cp1252.h"

#include <QDir>
#include <QString>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace state {

namespace detail {

// As the CHECK of the patient table spells the stages, in the order of Stage.
inline constexpr const char *stageNames[] = {"to store", "row noted", "notice owed", "done", "set aside"};

// Text columns hold UTF-8, so that an administrator reads them with any tool;
// the program's texts are Windows-1252.
inline std::string utf8(const std::string &cp1252) { return util::cp1252ToUtf8(cp1252); }

inline std::string nativeName(const QString &file) { return ui::fromQ(QDir::toNativeSeparators(file)); }

// What failed, in words a clerk can act on.
std::string causeOf(const sqlite::Error &e);

// A column read back: UTF-8 that maps to Windows-1252, or the row does not read.
struct Reader {
    sqlite::Statement &s;
    bool ok = true;
    std::string operator()(int column)
    {
        auto v = util::utf8ToCp1252(s.text(column));
        if (!v) {
            ok = false;
            return {};
        }
        return *v;
    }
};

// The columns readRow expects, in its order.
inline constexpr const char *patientColumns =
    "number, version, stage, station, discarded, deployment, saved_at, db_connection, db_created, db_name, "
    "row_id, attachment_id, attachment_since, reason, any_database, correction";

// The patient of the current row of a SELECT of patientColumns, without its
// values; `readable` is false when one of its texts does not read.
Patient readRow(sqlite::Statement &s, bool &readable);

// A patient's values and the tries on its noted row, on connection `d`: read
// back (sqlite::Error SQLITE_MISMATCH when one does not read) and written anew.
void readValues(sqlite::Database &d, Patient &p);
void readWritten(sqlite::Database &d, Patient &p);
void writeValues(sqlite::Database &d, std::int64_t number, const util::Values &values);
void writeWritten(sqlite::Database &d, std::int64_t number, const std::vector<Written> &written);

// The station's current draft goes (the mask's patient left it or it is written anew).
void dropCurrentDraft(sqlite::Database &d, const std::string &stationUtf8);

} // namespace detail

// One transition: the owed writes first (they happened before it), then this
// one in its own transaction. Full: on disk when it returns; Normal: survives
// the end of the process at once, a power cut only up to the last full one
// (WAL), which every such transition can lose without harm.
template <typename F> auto Journal::transact(Sync sync, F &&work)
{
    requireSameFile(sync == Sync::Full);
    replayOwed();
    sqlite::Database &d = db();
    setSync(d, sync);
    sqlite::Transaction tx(d);
    if constexpr (std::is_void_v<decltype(work(d))>) {
        work(d);
        tx.commit();
    } else {
        auto result = work(d);
        tx.commit();
        return result;
    }
}

// A JournalError says already what to do and passes as it is; any other
// failure of `step` becomes one (and goes to the event log).
template <typename F> auto Journal::guarded(const char *step, F &&work)
{
    try {
        return std::forward<F>(work)();
    } catch (const JournalError &) {
        throw;
    } catch (const std::exception &e) {
        fail(e, step);
    }
}

} // namespace state
