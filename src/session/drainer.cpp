#include "session/drainer.h"

#include "log/events.h"
#include "util/ascii.h"
#include "util/errors.h"
#include "util/messages.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace patient {

Kept keptOf(const state::Patient &p, const std::vector<std::string> &maskColumns)
{
    Kept k;
    Record r{.deploymentNumber = p.deploymentNumber, .noted = p.row, .database = p.database, .checkOnly = p.discarded,
             .correction = p.correction, .duplicateAllowed = true}; // nobody to ask: stored, the list marks it
    for (const util::FieldValue &v : p.values) {
        auto it = std::find_if(maskColumns.begin(), maskColumns.end(),
                               [&](const std::string &c) { return util::equalsNoCase(c, v.column); });
        if (it == maskColumns.end() || !util::isPlainIdentifier(*it)) {
            k.refusal = util::format(util::msg::recordUnknownColumn, p.deploymentNumber, v.column);
            return k;
        }
        r.values.push_back({*it, v.value});
    }
    k.record = std::move(r);
    return k;
}

} // namespace patient

namespace session {


Drainer::Drainer(DatabaseSession &database, state::Journal &journal,
                 std::function<std::vector<std::string>()> maskColumns, QObject *parent)
    : QObject(parent), database_(database), journal_(journal), maskColumns_(std::move(maskColumns))
{
}

Drainer::~Drainer() = default;

void Drainer::drain()
{
    if (draining_ || !database_.connected() || journal_.toDrain() == 0)
        return;
    draining_ = true;
    next();
}

void Drainer::finish()
{
    draining_ = false;
    skipped_.clear();
    // One box for a pass however many it set aside (a replaced database sets
    // every waiting patient aside): how many, why, and how to release them.
    const auto aside = std::exchange(asideInPass_, {});
    if (aside.size() == 1) {
        const std::string n = std::to_string(aside.front().first);
        Q_EMIT report(util::format(util::msg::patientSetAside, aside.front().second, n, n));
    } else if (aside.size() > 1) {
        std::string numbers;
        for (const auto &[number, why] : aside)
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
        Q_EMIT report(util::format(util::msg::patientsSetAside, std::to_string(aside.size()), numbers,
                                   aside.front().second));
    }
    Q_EMIT changed();
}

void Drainer::next()
{
    try {
        for (;;) {
            if (!database_.connected()) {
                finish();
                return;
            }
            std::optional<state::Patient> p = journal_.claimNext(skipped_);
            if (!p) {
                finish();
                return;
            }
            skipped_.insert(p->number);
            if (p->stage == state::Stage::SetAside) {
                setAside(*p, p->reason); // it does not read
                continue;
            }
            // A patient no one can prove to belong to this database is stored in
            // none, unless an administrator released it for the one attached.
            if (p->database.empty()) {
                if (!p->anyDatabase) {
                    setAside(*p, util::format(util::msg::recordNoDatabase, p->deploymentNumber));
                    continue;
                }
                journal_.bindDatabase(*p, database_.identity());
            }
            patient::Kept k = patient::keptOf(*p, maskColumns_());
            if (!k.record) {
                if (p->row.empty() || p->correction) {
                    setAside(*p, k.refusal);
                    continue;
                }
                // Its noted row may be stored: then its notice is owed, and the values
                // confirmed last (unless "Neu" gave them up) wait for an administrator.
                request(*p,
                        patient::Record{.deploymentNumber = p->deploymentNumber, .noted = p->row,
                                        .database = p->database, .checkOnly = true},
                        p->discarded ? std::string() : k.refusal);
                return;
            }
            request(*p, *k.record, {});
            return;
        }
    } catch (const state::JournalError &e) {
        if (reported_.insert(0).second)
            Q_EMIT report(e.what());
        finish();
    }
}

void Drainer::request(state::Patient p, patient::Record record, const std::string &refusal)
{
    const auto patient = std::make_shared<state::Patient>(std::move(p));
    current_ = patient;
    const bool check = record.checkOnly;
    auto note = [this, patient](const state::NotedRow &row) {
        // Before the commit goes out, on the worker: a crash or a lost answer
        // after it never stores this patient twice.
        journal_.noteRow(*patient, row);
    };
    const std::string number = record.deploymentNumber;
    database_.save(
        std::move(record),
        [this, patient, check, refusal, number](const SaveResult &r) {
            current_.reset();
            try {
                switch (r.failure) {
                case Failure::None:
                    if (check && !r.id.empty() && !refusal.empty() && !patient->rowHoldsItsValues())
                        // Its row is stored, but what was confirmed last cannot go into it.
                        storedAside(*patient, r.id, r.foundIn, refusal);
                    else if (!check || !r.id.empty())
                        stored(*patient, r.id, check ? r.foundIn : std::string());
                    else if (refusal.empty())
                        dropped(*patient);
                    else
                        setAside(*patient, refusal);
                    next();
                    return;
                case Failure::Unreachable:
                case Failure::Timeout:
                    // Tried again later; a noted row stays noted.
                    release(*patient);
                    finish();
                    return;
                case Failure::Local:
                    release(*patient);
                    if (reported_.insert(patient->number).second)
                        Q_EMIT report(r.message);
                    finish();
                    return;
                case Failure::Changed:
                    // Nobody to ask: what the other station wrote stays, and the
                    // correction waits for an administrator with its reason.
                    setAside(*patient, r.message);
                    next();
                    return;
                case Failure::Refused:
                case Failure::Duplicate:
                case Failure::OtherDatabase:
                    if (!r.foundStored.empty() && patient->rowHoldsItsValues()) {
                        stored(*patient, r.foundStored, r.foundIn);
                    } else if (!r.foundStored.empty()) {
                        // Stored by an earlier try: its notice is owed, whatever the rest says,
                        // and the values the database refused wait for an administrator.
                        storedAside(*patient, r.foundStored, r.foundIn,
                                    util::format(util::msg::recordRefused, number, r.message));
                    } else {
                        setAside(*patient, util::format(util::msg::recordRefused, number, r.message));
                    }
                    next();
                    return;
                }
            } catch (const state::JournalError &e) {
                if (reported_.insert(patient->number).second)
                    Q_EMIT report(e.what());
                finish();
            }
        },
        check ? std::function<void(const state::NotedRow &)>{} : note);
}

void Drainer::stored(state::Patient &p, const std::string &rowId, const std::string &rowDeployment)
{
    bool dropped = false;
    const state::Journal::Recorded r = journal_.stored(p, rowId, &dropped, rowDeployment);
    if (r == state::Journal::Recorded::Stale)
        return; // another process took it over and owes its notice
    eventlog::storedKept(p.number, p.deploymentNumber, rowId);
    Q_EMIT noticeOwed(dropped);
    Q_EMIT changed();
}

void Drainer::storedAside(state::Patient &p, const std::string &rowId, const std::string &rowDeployment,
                          const std::string &why)
{
    const std::string number = p.deploymentNumber;
    std::int64_t aside = 0;
    try {
        aside = journal_.storedAside(p, rowId, rowDeployment, why);
    } catch (const state::JournalChanged &) {
        return; // another process took it over and owes what follows
    }
    eventlog::storedKept(p.number, p.deploymentNumber, rowId);
    const std::string n = std::to_string(aside);
    Q_EMIT report(util::format(util::msg::storedValuesAside, number, rowId, why, n, n));
    Q_EMIT noticeOwed(false);
    Q_EMIT changed();
}

void Drainer::setAside(state::Patient &p, const std::string &why)
{
    journal_.setAside(p, why);
    asideInPass_.emplace_back(p.number, why);
    Q_EMIT changed();
}

void Drainer::dropped(state::Patient &p)
{
    try {
        journal_.dropChecked(p);
    } catch (const state::JournalChanged &) {
        return; // another process decided about it meanwhile
    }
    Q_EMIT changed();
}

void Drainer::release(state::Patient &p) { journal_.release(p); }

} // namespace session
