#pragma once
// What runs and checks tst_simulation's sequences: the station process
// (tests/simstation.cpp) and what it says (Station); the model of one patient,
// what was confirmed for it and what may have landed (Patient); one run of a
// sequence against a fresh database, journal and simulator, which takes each
// step to the station, keeps the model, and checks the invariants at the end
// (Run: simrun.cpp, its steps in simrun_step.cpp); and the search for the
// shortest sequence that still fails (shrink).
#include "simactions.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class DemoDb;
class QavSim;
namespace db {
class Connection;
}

namespace sim {

// Each step and what the station said to it, on standard error (ROZ_SIM_TRACE).
inline const bool trace = qEnvironmentVariableIsSet("ROZ_SIM_TRACE");

// One station process and what it says.
class Station {
public:
    ~Station();
    void start(const QStringList &args, bool samePid);
    bool alive() const;
    void kill();
    // Waits for a line starting with `prefix`; the lines it read are kept.
    bool waitFor(const QString &prefix, int ms);
    // Sends a command; the lines it said until "ok" (false: the process ended).
    bool command(const std::string &cmd, QStringList &said, int ms = 90000);
    void pump();

    QStringList lines;
    qsizetype seen = 0;
    std::unique_ptr<QProcess> proc;
};

struct Patient {
    std::string tag, name, vorname;
    int dep = 0;
    // What was last confirmed ("gespeichert" shown or "Ja" answered) and under which mask.
    bool mustStore = false;
    std::string cName, cVorname;
    int cDep = 0;
    char cMask = 'A';
    bool kept = false;       // waiting in the journal
    bool maybeAside = false; // kept when the mask changed: its column may be gone
    bool correcting = false; // its stored row is open in the mask as a correction
    // ... and not ended for certain: a "Neu" the journal's disk refused does
    // not outlive the process, and the next start restores the correction.
    bool correctionOpen = false;
    std::int64_t number = 0; // the journal's number, once shown as stored or kept
    bool removed = false;    // another station deleted its row
    std::set<std::string> mayHold; // names a correction's save may have left without its answer
    // A correction kept ("Ja") over this name: kept under one mask, it is set
    // aside under the other (a column it names is gone), and the row keeps it.
    std::optional<std::string> keptCorrectionOver;
    // Another station changed the row after a correction of it was opened: a
    // correction kept ("Ja") then meets a row that holds none of its tries and
    // is set aside, the row keeping that change.
    bool changedSinceOpened = false;
};

// The deployments a patient's `dep` and `cDep` count into.
inline constexpr const char *deployments[] = {"2026-1201", "2026-1202", "2026-1203", "2026-1204"};

// One run of a sequence, against a fresh database, journal and simulator.
class Run {
public:
    Run(std::uint64_t seed, std::vector<Action> actions);

    // What went wrong (empty: every invariant holds).
    QStringList execute();

    std::vector<std::string> log;
    // What a run that reached its checks did, counted.
    QString summary;

private:
    QStringList args(bool second = false) const;
    void start(bool samePid);
    // A command; a station that died on the way (an armed kill) is started again.
    QStringList send(const std::string &cmd);
    void account(const QStringList &said);
    void died();
    void closeAndStart(bool samePid, const std::function<void()> &whileClosed = {});
    // Garbage over the root page of the journal's stage index: SQLite calls
    // the file damaged, and all of its patients still read.
    void damageIndex();
    void blackhole(bool on);
    // What the journal holds of patient `number`: its stage and station.
    std::pair<std::string, std::string> journalOf(std::int64_t number);

    // One step (simrun_step.cpp).
    void step(const Action &x, int i);
    // The K-th (modulo) patient shown as stored whose journal is done with it
    // (`ofThisMask`: stored under the mask the station has now).
    std::string storedOne(int k, bool ofThisMask);
    std::string rowIdOf(const std::string &tag);
    void type(const Patient &p);

    // Everything healed, the station started again, what waits stored, what is owed sent.
    void heal();
    void check();
    // What the database and the journal hold at the end, beside a failure.
    void describeEnd(db::Connection &c);
    std::set<std::string> setAsideTags();

    std::uint64_t seed_;
    std::vector<Action> actions_;
    DemoDb *db_ = nullptr;
    QavSim *sim_ = nullptr;
    QString dataDir_;
    Station station_;
    std::map<std::string, Patient> patients_;
    std::string current_;
    char mask_ = 'A';
    bool dbDown_ = false, dbSilent_ = false, diskFault_ = false, blackhole_ = false;
    // Notices sent and not known as arrived; those known as arrived while the
    // journal could not record it (both since the station's start).
    int inFlight_ = 0, unwritten_ = 0, allowance_ = 0;
    QString state_;
    QStringList violations_;
};

// The shortest sequence found that still fails (removing chunks, then single
// steps, while the budget of runs lasts).
std::vector<Action> shrink(std::uint64_t seed, std::vector<Action> failing, int budget);

} // namespace sim
