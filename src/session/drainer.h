#pragma once
// Storing the kept patients of the journal: oldest first, each exactly like a
// save (its row noted before the commit), through the database worker, so the
// window never waits. A kept patient is data: its columns must be columns of
// the mask the client runs with now (the only trusted source of column names),
// and it must be known to belong to the database attached, or it is set aside
// for an administrator; a noted row of it that turns out stored is never set
// aside, whatever changed since: its notice is owed.
#include "session/databasesession.h"
#include "session/record.h"
#include "state/journal.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace patient {

// A kept patient ready to be stored, or why it cannot be.
struct Kept {
    std::optional<Record> record;
    std::string refusal; // why it cannot be stored (Windows-1252), when there is no record
};

// What a kept patient is to the drain: its columns are taken from
// `maskColumns` (matched ignoring ASCII case; the mask's spelling goes into
// the statement).
Kept keptOf(const state::Patient &p, const std::vector<std::string> &maskColumns);

} // namespace patient

namespace session {

class Drainer : public QObject {
    Q_OBJECT
public:
    Drainer(DatabaseSession &database, state::Journal &journal, std::function<std::vector<std::string>()> maskColumns,
            QObject *parent = nullptr);
    ~Drainer() override;

    // Starts a pass over the kept patients, unless one is under way.
    void drain();
    bool draining() const { return draining_; }

Q_SIGNALS:
    // A patient is stored (or found stored): its notice is owed. `dropped`:
    // the oldest owed notice made room for it.
    void noticeOwed(bool dropped);
    // A patient was set aside, or fails for a reason the client cannot change
    // by trying again; said once per patient (Windows-1252).
    void report(const std::string &message);
    // The number of kept patients may have changed.
    void changed();

private:
    void next();
    void finish();
    void request(state::Patient p, patient::Record record, const std::string &refusal);
    void stored(state::Patient &p, const std::string &rowId, const std::string &rowDeployment = {});
    void storedAside(state::Patient &p, const std::string &rowId, const std::string &rowDeployment,
                     const std::string &why);
    void setAside(state::Patient &p, const std::string &why);
    void dropped(state::Patient &p);
    void release(state::Patient &p);

    DatabaseSession &database_;
    state::Journal &journal_;
    std::function<std::vector<std::string>()> maskColumns_;
    bool draining_ = false;
    std::shared_ptr<state::Patient> current_; // claimed, its request running
    std::set<std::int64_t> skipped_;  // not to be tried again in this pass
    std::set<std::int64_t> reported_; // said once already
    // Set aside in this pass (number, why): said in one box at its end, each
    // in the event log as it happens.
    std::vector<std::pair<std::int64_t, std::string>> asideInPass_;
};

} // namespace session
