#include "session/drainer.h"

#include "log/events.h"
#include "util/ascii.h"
#include "util/errors.h"
#include "util/messages.h"

#include <memory>

namespace patient {

Kept keptOf(const state::Patient &p, const std::vector<std::string> &maskColumns)
{
    Kept k;
    Record r{p.deploymentNumber, {}, p.row, p.database, p.discarded, {}};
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
    // The claim of the patient whose request runs holds on; one that died with
    // its process runs out by itself.
    renewal_.setInterval(5000);
    connect(&renewal_, &QTimer::timeout, this, [this] {
        if (current_)
            journal_.renew(*current_);
    });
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
                if (p->row.empty()) {
                    setAside(*p, k.refusal);
                    continue;
                }
                // Its noted row may be stored: then its notice is owed, not an administrator's look.
                request(*p, patient::Record{p->deploymentNumber, {}, p->row, p->database, true, {}}, k.refusal);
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
    renewal_.start();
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
            renewal_.stop();
            try {
                switch (r.failure) {
                case Failure::None:
                    if (!check || !r.id.empty())
                        stored(*patient, r.id);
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
                case Failure::Refused:
                case Failure::OtherDatabase:
                    if (!r.foundStored.empty()) {
                        // Stored by an earlier try: its notice is owed, whatever the rest says.
                        stored(*patient, r.foundStored);
                        Q_EMIT report(util::format(util::msg::storedButRefused, number, r.foundStored, r.message));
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

void Drainer::stored(state::Patient &p, const std::string &rowId)
{
    bool dropped = false;
    const state::Journal::Recorded r = journal_.stored(p, rowId, &dropped);
    if (r == state::Journal::Recorded::Stale)
        return; // another process took it over and owes its notice
    eventlog::storedKept(p.number, p.deploymentNumber, rowId);
    Q_EMIT noticeOwed(dropped);
    Q_EMIT changed();
}

void Drainer::setAside(state::Patient &p, const std::string &why)
{
    journal_.setAside(p, why);
    const std::string n = std::to_string(p.number);
    Q_EMIT report(util::format(util::msg::patientSetAside, why, n, n));
    Q_EMIT changed();
}

void Drainer::dropped(state::Patient &p)
{
    journal_.dropChecked(p);
    Q_EMIT changed();
}

void Drainer::release(state::Patient &p) { journal_.release(p); }

} // namespace session
