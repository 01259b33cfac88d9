#pragma once
// What makes a save happen exactly once in the database chosen: a record is
// never stored in another database than its own, and a noted row is looked up
// only once the attachment that sent its commit can no longer commit, so that
// "not there" is final.
#include "db/connection.h"
#include "session/record.h"
#include "util/assignments.h"
#include "util/errors.h"

#include <optional>
#include <string>

namespace patient {

// A record that belongs to another database than the one attached: it is
// never stored there.
class OtherDatabase : public util::Error {
public:
    using util::Error::Error;
};

// The attachment of an earlier try is still there after the wait: its commit
// may still land, so nothing may be decided about that try's row yet. The
// record waits (as when the database cannot be reached) and is tried again later.
class FenceUnconfirmed : public util::Error {
public:
    using util::Error::Error;
};

// The row a correction changes holds none of its tries any more (another
// station changed it meanwhile), or is gone: nothing was changed.
class RowChanged : public util::Error {
public:
    RowChanged(const std::string &message, bool gone, util::Values now)
        : util::Error(message), gone_(gone), now_(std::move(now))
    {
    }
    bool gone() const { return gone_; }
    // What the row holds now, in the correction's columns.
    const util::Values &now() const { return now_; }

private:
    bool gone_;
    util::Values now_;
};

// A new patient's unique value is in the deployment already: nothing was stored.
class Duplicate : public util::Error {
public:
    Duplicate(const std::string &message, util::FieldValue value, std::string rowId, std::vector<std::string> naming)
        : util::Error(message), value_(std::move(value)), rowId_(std::move(rowId)), naming_(std::move(naming))
    {
    }
    const util::FieldValue &value() const { return value_; }
    // The row that holds it, and what names that patient (its first two columns).
    const std::string &rowId() const { return rowId_; }
    const std::vector<std::string> &naming() const { return naming_; }

private:
    util::FieldValue value_;
    std::string rowId_;
    std::vector<std::string> naming_;
};

// " AND ((EINSATZNUMMER = ? AND COL = 'v' ...) OR ...)" with a parameter for
// each try's deployment: holds for a row that holds what one of the tries
// wrote, NULL and the empty text alike (as the mask reads them).
std::string holdsOneOf(const std::vector<state::Written> &tries, std::vector<db::Value> &params);

// Throws OtherDatabase unless `kept` is empty (the database attached, as for
// records of earlier versions) or names the database attached.
void requireThisDatabase(const db::Connection &database, const db::Identity &kept);

// Ends another attachment of this database (one that may still hold a
// transaction whose commit is on its way through a silent network): once it
// returns, that transaction can no longer commit. Waits until the server has
// let go of it (at most `waitMs`, then FenceUnconfirmed). Nothing when it is
// this attachment or gone.
void fence(db::Connection &database, const db::Attachment &other, int waitMs = 3000);

// Whether the noted row is stored in this database (the patient's, `kept`),
// after ending the attachment whose commit may be on its way: a row of that ID
// that holds what one of the tries on it wrote (whatever the clerk corrected
// since, the row holds one of them). Its deployment number when it is (the
// row's own: a try the clerk corrected since may have put it elsewhere).
std::optional<std::string> storedIn(db::Connection &database, const db::Identity &kept, const state::NotedRow &noted);

} // namespace patient
