// A station's life, simulated: a seeded random walk of what a clerk does
// (type, edit, save with "Ja" or "Nein", "Neu", close, start again, a changed
// mask) and of what goes wrong (the database refused, silent, a commit's answer
// lost; the journal's disk full, failing, writing half, not syncing; a kill at
// any step point; the QAV link dropped, also with frames the server's host
// never took; a start again with the same process number; a second process on
// the journal), run against the real client core (tests/simstation.cpp), the
// loopback Firebird server and the QAV simulator, and checked against a model
// of what must hold:
//
//   - every patient for which "gespeichert" was shown or "Ja" answered ends as
//     exactly one row, with the values last confirmed, in the chosen deployment
//     (one kept under another mask may be set aside instead, never stored twice);
//   - a stored patient opened as a correction keeps its one row, which ends
//     with the name last confirmed for it, or with what another station wrote
//     after that (the correction is then set aside or reloaded, never applied
//     over it), or with a name whose save may have landed without its answer;
//   - no patient twice;
//   - every row has at least one notice, and more only where the process died
//     while notices were on their way, or ended with their arrival unwritten
//     (counted from what the station said);
//   - nothing was shown as kept or stored that the journal did not hold.
//
// A run is deterministic in what it does, given its seed; a failing run prints
// its seed and the shortest sequence of steps found that still fails.
//
//   tst_simulation                      the seeds of a CI run (ROZ_SIM_SEEDS, default 1..8)
//   tst_simulation --seeds N [--from S] [--steps K]
#include "dbfixture.h"
#include "qavsimprocess.h"
#include "state/sqlite.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

namespace {
int defaultSteps = 50;
bool trace = qEnvironmentVariableIsSet("ROZ_SIM_TRACE");
bool shrinking = !qEnvironmentVariableIsSet("ROZ_SIM_NO_SHRINK");

struct Action {
    enum Kind {
        Type, Edit, Save, Fresh, Drain, DbDown, DbUp, DbSilent, LoseAnswer, DiskFault, DiskHeal, Kill, Close,
        SamePid, MaskChange, LinkDrop, Blackhole, Second, PowerCut, ClockStep, Damage, Vanish,
        Correct, Meddle, Remove
    } kind;
    int a = 0, b = 0;
    std::string word;
};

const char *const diskFaults[] = {"full", "ioerr", "torn", "sync"};
// Where a kill may come: every transition of the journal and every step of the row and the notice.
const char *const killSteps[] = {"journal.note", "journal.stored", "journal.keep", "journal.fresh",
                                 "journal.claim", "journal.release", "journal.checked",
                                 "journal.notices.left", "journal.draft", "row.insert", "row.reuse", "row.values",
                                 "row.commit", "row.committed", "notice.send", "notice.arrived"};

std::string describe(const Action &x)
{
    switch (x.kind) {
    case Action::Type: return "type a new patient (deployment " + std::to_string(x.a) + ")";
    case Action::Edit: return x.a ? "edit the deployment" : "edit the name";
    case Action::Save: return std::string("save, answer ") + (x.a ? "Ja" : "Nein");
    case Action::Fresh: return "Neu";
    case Action::Drain: return "store what waits";
    case Action::DbDown: return "database refuses";
    case Action::DbUp: return "database back";
    case Action::DbSilent: return "database silent";
    case Action::LoseAnswer: return "the next commit's answer lost";
    case Action::DiskFault:
        return std::string("journal disk: ") + x.word + " after " + std::to_string(x.a) + " writes, " +
               (x.b < 0 ? std::string("for good") : std::to_string(x.b) + " times");
    case Action::DiskHeal: return "journal disk healed";
    case Action::Kill: return "kill at " + x.word + " (pass " + std::to_string(x.a) + ")";
    case Action::Close: return "close, start again";
    case Action::SamePid: return "close, start again with the same process number";
    case Action::MaskChange: return "close, start again with the other mask";
    case Action::LinkDrop: return "QAV link dropped";
    case Action::Blackhole: return x.a ? "QAV link: frames never reach the server's host, then it drops" : "QAV link heals";
    case Action::Second: return "a second process stores what waits";
    case Action::PowerCut: return "power cut at " + x.word + " (pass " + std::to_string(x.a) + ")";
    case Action::ClockStep:
        return std::string("the clock stepped ") + (x.a > 0 ? "forward " : "back ") + std::to_string(std::abs(x.a)) + " min";
    case Action::Damage: return "close, the journal damaged, start again";
    case Action::Vanish: return "the data folder removed";
    case Action::Correct:
        return "open stored patient " + std::to_string(x.a) + " as a correction, a new name typed" +
               (x.b == 1 ? ", save, answer Ja" : x.b == 2 ? ", save, answer Nein" : "");
    case Action::Meddle: return "another station renames stored patient " + std::to_string(x.a);
    case Action::Remove: return "another station deletes stored patient " + std::to_string(x.a);
    }
    return "?";
}

std::vector<Action> generate(std::uint64_t seed, int n)
{
    std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 1);
    auto pick = [&](int k) { return int(rng() % std::uint64_t(k)); };
    struct Weight {
        Action::Kind kind;
        int weight;
    };
    const Weight weights[] = {{Action::Type, 14},     {Action::Edit, 5},      {Action::Save, 32},   {Action::Fresh, 3},
                              {Action::Drain, 6},     {Action::DbDown, 3},    {Action::DbUp, 6},    {Action::DbSilent, 1},
                              {Action::LoseAnswer, 5}, {Action::DiskFault, 4}, {Action::DiskHeal, 4}, {Action::Kill, 7},
                              {Action::Close, 3},     {Action::SamePid, 1},   {Action::MaskChange, 2}, {Action::LinkDrop, 2},
                              {Action::Blackhole, 2}, {Action::Second, 2},  {Action::PowerCut, 5},
                              {Action::ClockStep, 2}, {Action::Damage, 1}, {Action::Vanish, 1},
                              {Action::Correct, 10},  {Action::Meddle, 2}, {Action::Remove, 1}};
    int total = 0;
    for (const Weight &w : weights)
        total += w.weight;
    std::vector<Action> out;
    for (int i = 0; i < n; ++i) {
        int r = pick(total);
        Action::Kind kind = Action::Type;
        for (const Weight &w : weights) {
            if (r < w.weight) {
                kind = w.kind;
                break;
            }
            r -= w.weight;
        }
        Action x{kind, 0, 0, {}};
        switch (kind) {
        case Action::Type: x.a = pick(4); break;
        case Action::Edit: x.a = pick(2); break;
        case Action::Save: x.a = pick(10) < 7; break;
        case Action::DiskFault:
            x.word = diskFaults[pick(4)];
            x.a = pick(4);
            x.b = pick(5) == 0 ? -1 : 1 + pick(3);
            break;
        case Action::Kill:
        case Action::PowerCut:
            x.word = killSteps[pick(int(std::size(killSteps)))];
            x.a = 1 + pick(2);
            break;
        case Action::ClockStep: {
            // An hour back or a day forward, or minutes either way.
            const int steps[] = {-60, -5, 5, 24 * 60};
            x.a = steps[pick(4)];
            break;
        }
        case Action::Blackhole: x.a = pick(2); break;
        case Action::Correct: // and then saved ("Ja" or "Nein") or left in the mask
            x.a = pick(1000);
            x.b = pick(3);
            break;
        case Action::Meddle:
        case Action::Remove: x.a = pick(1000); break; // which of the stored ones, modulo their number
        default: break;
        }
        out.push_back(x);
    }
    return out;
}

// A sequence written as the shrinker prints it, one step per ";":
//   type DEP | edit name|dep | save yes|no | fresh | drain | db down|up|silent|lose |
//   disk full|ioerr|torn|sync AFTER TIMES | disk heal | kill STEP PASS | close | samepid |
//   mask | link drop | blackhole on|off | second | cut STEP PASS | clock MINUTES | damage | vanish |
//   correct K [yes|no] | meddle K | remove K
std::vector<Action> parseSteps(const std::string &text)
{
    std::vector<Action> out;
    std::istringstream all(text);
    std::string one;
    while (std::getline(all, one, ';')) {
        std::istringstream in(one);
        std::string verb, arg;
        in >> verb;
        if (verb.empty())
            continue;
        Action x{Action::Type, 0, 0, {}};
        if (verb == "type") {
            in >> x.a;
        } else if (verb == "edit") {
            in >> arg;
            x = {Action::Edit, arg == "dep", 0, {}};
        } else if (verb == "save") {
            in >> arg;
            x = {Action::Save, arg == "yes", 0, {}};
        } else if (verb == "fresh") {
            x.kind = Action::Fresh;
        } else if (verb == "drain") {
            x.kind = Action::Drain;
        } else if (verb == "db") {
            in >> arg;
            x.kind = arg == "down" ? Action::DbDown : arg == "up" ? Action::DbUp : arg == "silent" ? Action::DbSilent
                                                                                                  : Action::LoseAnswer;
        } else if (verb == "disk") {
            in >> x.word;
            if (x.word == "heal")
                x = {Action::DiskHeal, 0, 0, {}};
            else {
                x.kind = Action::DiskFault;
                in >> x.a >> x.b;
            }
        } else if (verb == "kill") {
            x.kind = Action::Kill;
            in >> x.word >> x.a;
        } else if (verb == "close") {
            x.kind = Action::Close;
        } else if (verb == "samepid") {
            x.kind = Action::SamePid;
        } else if (verb == "mask") {
            x.kind = Action::MaskChange;
        } else if (verb == "link") {
            x.kind = Action::LinkDrop;
        } else if (verb == "blackhole") {
            in >> arg;
            x = {Action::Blackhole, arg == "on", 0, {}};
        } else if (verb == "second") {
            x.kind = Action::Second;
        } else if (verb == "cut") {
            x.kind = Action::PowerCut;
            in >> x.word >> x.a;
        } else if (verb == "clock") {
            x.kind = Action::ClockStep;
            in >> x.a;
        } else if (verb == "damage") {
            x.kind = Action::Damage;
        } else if (verb == "vanish") {
            x.kind = Action::Vanish;
        } else if (verb == "correct" || verb == "meddle" || verb == "remove") {
            x.kind = verb == "correct" ? Action::Correct : verb == "meddle" ? Action::Meddle : Action::Remove;
            in >> x.a >> arg;
            x.b = arg == "yes" ? 1 : arg == "no" ? 2 : 0;
        } else {
            qFatal("unknown step \"%s\"", one.c_str());
        }
        out.push_back(x);
    }
    return out;
}

// One station process and what it says.
class Station {
public:
    ~Station() { kill(); }
    void start(const QStringList &args, bool samePid)
    {
        lines.clear();
        seen = 0;
        proc = std::make_unique<QProcess>();
        proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (samePid) // a PID namespace of its own: every such start is process 1 there
            proc->start(QStringLiteral("unshare"), QStringList{QStringLiteral("--pid"), QStringLiteral("--fork"),
                                                               QStringLiteral("--mount-proc"),
                                                               QStringLiteral(SIMSTATION_PATH)} + args);
        else
            proc->start(QStringLiteral(SIMSTATION_PATH), args);
        proc->waitForStarted(5000);
    }
    bool alive() const { return proc && proc->state() != QProcess::NotRunning; }
    void kill()
    {
        if (!proc)
            return;
        proc->kill();
        proc->waitForFinished(5000);
        proc.reset();
    }
    // Waits for a line starting with `prefix`; the lines it read are kept.
    bool waitFor(const QString &prefix, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            pump();
            for (qsizetype i = seen; i < lines.size(); ++i)
                if (lines[i].startsWith(prefix)) {
                    seen = i + 1;
                    return true;
                }
            if (!alive()) {
                pump();
                return false;
            }
            proc->waitForReadyRead(20);
        }
        return false;
    }
    // Sends a command; the lines it said until "ok" (false: the process ended).
    bool command(const std::string &cmd, QStringList &said, int ms = 90000)
    {
        if (!alive())
            return false;
        const qsizetype from = lines.size();
        seen = from;
        proc->write(QByteArray::fromStdString(cmd) + '\n');
        proc->waitForBytesWritten(1000);
        const bool ok = waitFor(QStringLiteral("ok"), ms);
        said = lines.mid(from);
        return ok;
    }
    void pump()
    {
        if (!proc)
            return;
        while (proc->canReadLine())
            lines << QString::fromUtf8(proc->readLine()).trimmed();
    }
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

const char *const deployments[] = {"2026-1201", "2026-1202", "2026-1203", "2026-1204"};

// One run of a sequence, against a fresh database, journal and simulator.
class Run {
public:
    Run(std::uint64_t seed, std::vector<Action> actions) : seed_(seed), actions_(std::move(actions)) {}

    // What went wrong (empty: every invariant holds).
    QStringList execute()
    {
        DemoDb db{DemoDb::OnServer{}};
        db_ = &db;
        QavSim sim({QStringLiteral("--no-config"), QStringLiteral("--enq-interval"), QStringLiteral("0")});
        sim_ = &sim;
        if (!sim.port)
            return {QStringLiteral("the simulator did not start")};
        QTemporaryDir data;
        dataDir_ = data.path();
        start(false);
        int i = 0;
        for (const Action &x : actions_) {
            ++i;
            step(x, i);
            if (!violations_.isEmpty())
                break;
        }
        if (violations_.isEmpty())
            heal();
        if (violations_.isEmpty())
            check();
        blackhole(false);
        station_.kill();
        return violations_;
    }

    std::vector<std::string> log;

private:
    QStringList args(bool second = false) const
    {
        QStringList a{QStringLiteral("--sim"),     QString::number(sim_->port),
                      QStringLiteral("--db"),      QString::fromStdString(db_->path),
                      QStringLiteral("--password"), QString::fromStdString(db_->password),
                      QStringLiteral("--data"),    dataDir_,
                      QStringLiteral("--station"), second ? QStringLiteral("second") : QStringLiteral("window"),
                      QStringLiteral("--mask"),    QString(QLatin1Char(mask_))};
        if (dbDown_)
            a << QStringLiteral("--db-down");
        if (second)
            a << QStringLiteral("--drain-only");
        return a;
    }

    void start(bool samePid)
    {
        station_.start(args(), samePid);
        inFlight_ = unwritten_ = 0;
        if (!station_.waitFor(QStringLiteral("restored "), 30000)) {
            violations_ << QStringLiteral("the station did not start");
            return;
        }
        const QStringList words = station_.lines[station_.seen - 1].split(QLatin1Char(' '));
        current_.clear();
        if (words.size() == 5) {
            // The draft brought this patient back, as its last write left it.
            current_ = words[1].toStdString();
            Patient &p = patients_[current_];
            p.tag = current_;
            p.name = words[2].toStdString();
            p.vorname = words[3].toStdString();
            p.dep = words[4].toInt();
            p.correcting = p.correctionOpen;
        }
        const qsizetype before = station_.seen;
        if (!station_.waitFor(QStringLiteral("ready"), 30000))
            violations_ << QStringLiteral("the station never became ready");
        // The restored patient's row was found stored with what the mask
        // showed: it is done, as it was restored, and the mask empty.
        for (qsizetype i = before; i < station_.seen; ++i)
            if (station_.lines[i].startsWith(QLatin1String("note Der wiederhergestellte Patient war schon gespeichert")) &&
                !current_.empty()) {
                Patient &p = patients_[current_];
                p.mustStore = true;
                p.cName = p.name;
                p.cVorname = p.vorname;
                // In the deployment its row is in, which the note names.
                const QString number = station_.lines[i].section(QStringLiteral("(Einsatz "), 1).section(QLatin1Char(','), 0, 0);
                p.cDep = p.dep;
                for (int d = 0; d < 4; ++d)
                    if (number == QLatin1String(deployments[d]))
                        p.cDep = d;
                p.cMask = mask_;
                p.kept = false;
                current_.clear();
            }
        if (dbSilent_)
            send("db silent");
    }

    // A command; a station that died on the way (an armed kill) is started again.
    QStringList send(const std::string &cmd)
    {
        QStringList said;
        const bool ok = station_.command(cmd, said);
        if (trace)
            for (const QString &l : said)
                if (l != QLatin1String("ok"))
                    qInfo("    %s -> %s", cmd.c_str(), qPrintable(l));
        account(said);
        if (!ok) {
            died();
            return {};
        }
        return said;
    }

    void account(const QStringList &said)
    {
        for (const QString &l : said) {
            if (l == QLatin1String("notice sent"))
                ++inFlight_;
            else if (l.startsWith(QLatin1String("notice arrived "))) {
                inFlight_ -= l.section(QLatin1Char(' '), 2, 2).toInt();
                unwritten_ += l.section(QLatin1Char(' '), 4, 4).toInt();
            }
        }
    }

    void died()
    {
        station_.pump();
        account(station_.lines.mid(station_.seen));
        // What was on its way when it died may come twice.
        allowance_ += std::max(0, inFlight_);
        log.push_back("  (the station ended; " + std::to_string(std::max(0, inFlight_)) + " notices on their way)");
        station_.kill();
        diskFault_ = false;
        start(false);
    }

    void closeAndStart(bool samePid, const std::function<void()> &whileClosed = {})
    {
        QStringList said = send("close");
        for (const QString &l : said)
            if (l.startsWith(QLatin1String("owedwrites "))) {
                const QStringList w = l.split(QLatin1Char(' '));
                // Notices still on their way may come once more; so may those that
                // arrived while the disk refused to record it, when writes are still
                // owed at the end (they go with the process, as at a kill). One owed
                // write can record the arrival of several notices: counted by notice.
                allowance_ += w.value(3).toInt() + (w.value(1).toInt() > 0 ? unwritten_ : 0);
            }
        station_.proc->waitForFinished(10000);
        station_.kill();
        diskFault_ = false;
        if (whileClosed)
            whileClosed();
        start(samePid);
    }

    // Garbage over the root page of the journal's stage index: SQLite calls
    // the file damaged, and all of its patients still read.
    void damageIndex()
    {
        const QString file = QDir(dataDir_).filePath(QStringLiteral("journal.sqlite"));
        std::int64_t page = 0, size = 4096;
        try {
            sqlite::Database d(file.toStdString(), sqlite::Database::Mode::ReadOnly);
            sqlite::Statement ps(d, "PRAGMA page_size");
            if (ps.step())
                size = ps.integer(0);
            sqlite::Statement root(d, "SELECT rootpage FROM sqlite_master WHERE name = 'patient_stage'");
            if (root.step())
                page = root.integer(0);
        } catch (const std::exception &) {
            return; // no journal yet
        }
        QFile f(file);
        if (page > 1 && f.open(QIODevice::ReadWrite) && f.seek((page - 1) * size))
            f.write(QByteArray(int(size), '\x5a'));
    }

    void blackhole(bool on)
    {
        if (on == blackhole_)
            return;
        const QString op = on ? QStringLiteral("-I") : QStringLiteral("-D");
        QProcess::execute(QStringLiteral("iptables"),
                          {op, QStringLiteral("OUTPUT"), QStringLiteral("-p"), QStringLiteral("tcp"), QStringLiteral("-d"),
                           QStringLiteral("127.0.0.1"), QStringLiteral("--dport"), QString::number(sim_->port),
                           QStringLiteral("-j"), QStringLiteral("DROP")});
        blackhole_ = on;
    }

    // What the journal holds of patient `number`: its stage and station.
    std::pair<std::string, std::string> journalOf(std::int64_t number)
    {
        // Read as any tool reads it, beside the running station: a read that
        // meets the station's log being replayed is tried again.
        std::string failure;
        for (int attempt = 0; attempt < 5; ++attempt) {
            try {
                sqlite::Database d(QDir(dataDir_).filePath(QStringLiteral("journal.sqlite")).toStdString(),
                                   sqlite::Database::Mode::ReadOnly);
                sqlite::Statement s(d, "SELECT stage, station FROM patient WHERE number = ?");
                s.bind(1, number);
                if (s.step())
                    return {s.text(0), s.text(1)};
                return {"nothing", ""};
            } catch (const std::exception &e) {
                failure = e.what();
                QTest::qWait(50);
            }
        }
        return {"unreadable: " + failure, ""};
    }

    void step(const Action &x, int i)
    {
        log.push_back(std::to_string(i) + ". " + describe(x));
        if (trace)
            qInfo("%s", log.back().c_str());
        switch (x.kind) {
        case Action::Type: {
            // A clerk in a correction (the status bar says so) leaves it with "Neu"
            // for a new patient; a station that died on the way may bring it back.
            for (int n = 0; n < 5 && !current_.empty() && patients_[current_].correcting; ++n) {
                const std::string was = current_;
                if (!send("fresh").isEmpty()) {
                    patients_[was].correcting = false;
                    current_.clear();
                }
            }
            current_ = "S" + std::to_string(seed_) + "P" + std::to_string(i);
            Patient &p = patients_[current_];
            p.tag = current_;
            p.name = "N" + std::to_string(i);
            p.vorname = "V" + std::to_string(i);
            p.dep = x.a;
            type(p);
            break;
        }
        case Action::Edit: {
            if (current_.empty())
                break;
            Patient &p = patients_[current_];
            if (x.a && !p.correcting)
                p.dep = (p.dep + 1) % 4;
            else
                p.name += "e"; // a correction stays in its row's deployment
            type(p);
            break;
        }
        case Action::Save: {
            if (current_.empty())
                break;
            const std::string tag = current_;
            const bool correcting = patients_[tag].correcting;
            // A correction's commit may land without its answer: its row may then hold this name.
            if (correcting)
                patients_[tag].mayHold.insert(patients_[tag].name);
            const QStringList said = send(x.a ? "save yes" : "save no");
            for (const QString &l : said) {
                const bool saved = l.startsWith(QLatin1String("saved "));
                const bool kept = l.startsWith(QLatin1String("kept "));
                if (l.startsWith(QLatin1String("aside "))) {
                    current_.clear();
                    patients_[tag].correcting = patients_[tag].correctionOpen = false;
                }
                if (!saved && !kept)
                    continue;
                Patient &p = patients_[tag];
                if (correcting) {
                    // The row's other values stay as they were stored.
                    if (kept) {
                        p.keptCorrectionOver = p.cName;
                        if (p.changedSinceOpened)
                            p.mayHold.insert(p.cName);
                    }
                    p.cName = p.name;
                    p.correcting = false;
                    // Ended for certain once the journal holds it so; a "stored" the
                    // disk refused goes with the process, and the start brings the
                    // correction back with its draft.
                    const auto [stage, station] = journalOf(l.section(QLatin1Char(' '), 1).toLongLong());
                    p.correctionOpen = !(stage == "done" || stage == "notice owed" ||
                                         (kept && (stage == "to store" || stage == "row noted") && station.empty()));
                    current_.clear();
                    continue;
                }
                p.mustStore = true;
                p.number = l.section(QLatin1Char(' '), 1).toLongLong();
                p.cName = p.name;
                p.cVorname = p.vorname;
                p.cDep = p.dep;
                p.cMask = mask_;
                p.kept = kept;
                current_.clear();
                // Shown as stored or kept: the journal must hold it.
                const auto [stage, station] = journalOf(l.section(QLatin1Char(' '), 1).toLongLong());
                const bool held = saved ? (stage == "row noted" || stage == "notice owed" || stage == "done")
                                        : ((stage == "to store" || stage == "row noted") && station.empty());
                if (!held)
                    violations_ << QStringLiteral("%1 was shown as %2, but the journal holds it as \"%3\"")
                                       .arg(QString::fromStdString(tag), saved ? QStringLiteral("stored") : QStringLiteral("kept"),
                                            QString::fromStdString(stage));
            }
            break;
        }
        case Action::Fresh:
            send("fresh");
            if (!current_.empty())
                patients_[current_].correcting = false;
            current_.clear();
            break;
        case Action::Correct: {
            // A stored patient of this mask that the journal has stored; the
            // clerk empties the mask first ("Neu").
            if (dbDown_ || dbSilent_)
                break;
            const std::string tag = storedOne(x.a, true);
            if (tag.empty())
                break;
            if (!current_.empty())
                step(Action{Action::Fresh, 0, 0, {}}, i);
            Patient &p = patients_[tag];
            const std::string id = rowIdOf(tag);
            if (id.empty())
                break;
            const std::string name = "C" + std::to_string(i);
            const QStringList said = send("correct " + id + " " + name);
            if (said.filter(QStringLiteral("correcting ")).isEmpty())
                break;
            current_ = tag;
            p.correcting = p.correctionOpen = true;
            p.changedSinceOpened = false;
            p.name = name;
            p.vorname = p.cVorname;
            p.dep = p.cDep;
            if (x.b)
                step(Action{Action::Save, x.b == 1, 0, {}}, i);
            break;
        }
        case Action::Meddle:
        case Action::Remove: {
            const std::string tag = storedOne(x.a, false);
            if (tag.empty())
                break;
            Patient &p = patients_[tag];
            const std::string sql = x.kind == Action::Meddle
                                        ? "UPDATE PATIENTEN SET NAME = NAME || 'm' WHERE BEMERKUNG = ?"
                                        : "DELETE FROM PATIENTEN WHERE BEMERKUNG = ?";
            // As another station: a row a save holds just now is changed once that save is through.
            bool done = false;
            for (int attempt = 0; attempt < 50 && !done; ++attempt) {
                try {
                    const auto c = db_->connect();
                    c->execute(sql, {tag});
                    done = true;
                } catch (const std::exception &) {
                    QTest::qWait(100);
                }
            }
            if (!done) {
                log.push_back("    (the row stayed locked)");
                break;
            }
            if (x.kind == Action::Remove) {
                p.removed = true;
                ++allowance_; // its notice stays counted, its row is gone
            } else {
                const db::ResultSet rs = db_->connect()->query("SELECT NAME FROM PATIENTEN WHERE BEMERKUNG = ?", {tag});
                if (!rs.rows.empty())
                    p.cName = rs.rows[0][0].value_or("");
                p.mayHold.clear(); // nothing of a correction lands over another station's change
                p.changedSinceOpened = p.correctionOpen;
            }
            break;
        }
        case Action::Drain:
            send("drain");
            break;
        case Action::DbDown:
            dbDown_ = true;
            send("db down");
            break;
        case Action::DbUp:
            dbDown_ = dbSilent_ = false;
            send("db up");
            break;
        case Action::DbSilent:
            dbSilent_ = true;
            send("db silent");
            break;
        case Action::LoseAnswer:
            send("db lose");
            break;
        case Action::DiskFault:
            diskFault_ = true;
            send("fault " + x.word + " " + std::to_string(x.a) + " " + std::to_string(x.b));
            break;
        case Action::DiskHeal:
            diskFault_ = false;
            send("fault off");
            break;
        case Action::Kill:
            send("arm " + x.word + " " + std::to_string(x.a));
            break;
        case Action::PowerCut:
            send("cut " + x.word + " " + std::to_string(x.a));
            break;
        case Action::ClockStep:
            send("clock " + std::to_string(std::int64_t(x.a) * 60000));
            break;
        case Action::Damage:
            // Closed first, so that nothing writes while the file is broken;
            // the index is what breaks, so every patient still reads.
            closeAndStart(false, [this] { damageIndex(); });
            break;
        case Action::Vanish:
            // Not while the disk refuses every write: then nothing can hold
            // what only the removed file held once the station ends.
            if (diskFault_) {
                log.push_back("    (not while the journal's disk refuses writes)");
                break;
            }
            QDir(dataDir_).removeRecursively();
            send("state"); // the station uses its journal, which notices
            break;
        case Action::Close:
        case Action::SamePid:
            closeAndStart(x.kind == Action::SamePid);
            break;
        case Action::MaskChange:
            mask_ = mask_ == 'A' ? 'B' : 'A';
            // Kept ones, and the mask's own (its draft belongs to the other mask),
            // may now name a column the mask does not: set aside, not stored.
            for (auto &[tag, p] : patients_) {
                if (p.kept || tag == current_)
                    p.maybeAside = true;
                if (p.keptCorrectionOver)
                    p.mayHold.insert(*p.keptCorrectionOver);
            }
            closeAndStart(false);
            break;
        case Action::LinkDrop:
            sim_->command("abort");
            QTest::qWait(100);
            send("link");
            break;
        case Action::Blackhole:
            if (x.a) {
                blackhole(true);
            } else if (blackhole_) {
                sim_->command("abort"); // its reset reaches the client; nothing sent meanwhile arrived
                QTest::qWait(200);
                blackhole(false);
                send("link");
            }
            break;
        case Action::Second: {
            if (dbDown_ || dbSilent_)
                break;
            QProcess second;
            second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            second.start(QStringLiteral(SIMSTATION_PATH), args(true));
            second.waitForFinished(60000);
            const QStringList said = QString::fromUtf8(second.readAllStandardOutput()).split(QLatin1Char('\n'));
            int sent = 0, arrived = 0;
            for (const QString &l : said) {
                if (l == QLatin1String("notice sent"))
                    ++sent;
                else if (l.startsWith(QLatin1String("notice arrived ")))
                    arrived += l.section(QLatin1Char(' '), 2, 2).toInt();
            }
            allowance_ += std::max(0, sent - arrived);
            break;
        }
        }
    }

    // The K-th (modulo) patient shown as stored whose journal is done with it
    // (`ofThisMask`: stored under the mask the station has now).
    std::string storedOne(int k, bool ofThisMask)
    {
        std::vector<std::string> tags;
        for (const auto &[tag, p] : patients_) {
            if (!p.mustStore || p.removed || p.number <= 0 || tag == current_ || (ofThisMask && p.cMask != mask_))
                continue;
            // Another station's change only once this one is done with it; this
            // station's correction once it is stored (its opening syncs that).
            const std::string stage = journalOf(p.number).first;
            if (stage == "done" || (ofThisMask && stage == "notice owed"))
                tags.push_back(tag);
        }
        return tags.empty() ? std::string() : tags[std::size_t(k) % tags.size()];
    }

    std::string rowIdOf(const std::string &tag)
    {
        const db::ResultSet rs = db_->connect()->query("SELECT ID FROM PATIENTEN WHERE BEMERKUNG = ?", {tag});
        return rs.rows.size() == 1 ? rs.rows[0][0].value_or("") : std::string();
    }

    void type(const Patient &p)
    {
        send("type " + p.tag + " " + p.name + " " + p.vorname + " " + std::to_string(p.dep));
    }

    // Everything healed, the station started again, what waits stored, what is owed sent.
    void heal()
    {
        log.push_back("then: everything healed, started again, what waits stored, what is owed sent");
        if (blackhole_) {
            sim_->command("abort");
            QTest::qWait(200);
            blackhole(false);
        }
        dbDown_ = dbSilent_ = false;
        if (!station_.alive())
            start(false);
        send("db up");
        send("fault off");
        closeAndStart(false);
        send("db up");
        // The clerk finishes the patient in the mask: until then a row of it
        // that landed without its answer has no notice yet.
        const QString state = send("state").filter(QStringLiteral("state ")).value(0);
        if (state.section(QLatin1Char(' '), 2, 2) != QLatin1String("none")) {
            current_ = state.section(QLatin1Char(' '), 2, 2).toStdString();
            step(Action{Action::Save, 1, 0, {}}, int(actions_.size()) + 1);
        }
        for (int i = 0; i < 3; ++i)
            send("drain");
        send("notices");
        QStringList said = send("state");
        state_ = said.filter(QStringLiteral("state ")).value(0);
        closeAndStart(false);
        send("notices");
        QTest::qWait(300); // the last notice reaches the simulator's log
        station_.kill();
    }

    void check()
    {
        // Nothing waits to be stored or owed any more.
        const QStringList s = state_.split(QLatin1Char(' '));
        if (s.value(6) != QLatin1String("0") || s.value(8) != QLatin1String("0"))
            violations_ << QStringLiteral("still in the journal after healing: ") + state_;

        // The rows, by the patient's tag.
        std::map<std::string, std::vector<db::Row>> rows;
        std::map<std::string, int> rowsPerDeployment;
        const auto c = db_->connect();
        for (const db::Row &r : c->query("SELECT BEMERKUNG, NAME, VORNAME, VERLETZUNGEN, EINSATZNUMMER FROM PATIENTEN").rows) {
            rows[r.at(0).value_or("")].push_back(r);
            ++rowsPerDeployment[r.at(4).value_or("")];
        }
        std::set<std::string> aside = setAsideTags();
        for (const auto &[tag, list] : rows)
            if (list.size() > 1)
                violations_ << QStringLiteral("%1 is stored %2 times").arg(QString::fromStdString(tag)).arg(list.size());
        for (const auto &[tag, p] : patients_) {
            if (!p.mustStore || p.removed)
                continue;
            const auto it = rows.find(tag);
            if (it == rows.end()) {
                if (!(p.maybeAside && aside.contains(tag)))
                    violations_ << QStringLiteral("%1 was shown as stored or kept, and is not in the database%2")
                                       .arg(QString::fromStdString(tag),
                                            aside.contains(tag) ? QStringLiteral(" (set aside)") : QString());
                continue;
            }
            const db::Row &r = it->second.front();
            const std::string vorname = (p.cMask == 'A' ? r.at(2) : r.at(3)).value_or("<null>");
            const std::string name = r.at(1).value_or("");
            if ((name != p.cName && !p.mayHold.contains(name)) || vorname != p.cVorname ||
                r.at(4).value_or("") != deployments[p.cDep])
                violations_ << QStringLiteral("%1 is stored as %2 %3 in %4, last confirmed was %5 %6 in %7")
                                   .arg(QString::fromStdString(tag), QString::fromStdString(r.at(1).value_or("")),
                                        QString::fromStdString(vorname), QString::fromStdString(r.at(4).value_or("")),
                                        QString::fromStdString(p.cName), QString::fromStdString(p.cVorname),
                                        QString::fromLatin1(deployments[p.cDep]));
        }
        // Every row has its notice; more only where a station died with notices on their way.
        int notices = 0, stored = 0;
        for (const char *dep : deployments) {
            const int n = int(sim_->linesStarting(QStringLiteral("recv EINSATZ|PAT|") + QLatin1String(dep)).size());
            notices += n;
            stored += rowsPerDeployment[dep];
            if (n < rowsPerDeployment[dep])
                violations_ << QStringLiteral("deployment %1: %2 rows, only %3 notices").arg(QLatin1String(dep)).arg(rowsPerDeployment[dep]).arg(n);
        }
        if (notices > stored + allowance_)
            violations_ << QStringLiteral("%1 notices for %2 rows, at most %3 more were allowed (on their way at a kill)")
                               .arg(notices).arg(stored).arg(allowance_);
        int confirmed = 0;
        for (const auto &[tag, p] : patients_)
            confirmed += p.mustStore ? 1 : 0;
        if (!violations_.isEmpty())
            describeEnd(*c);
        summary = QStringLiteral("%1 patients, %2 shown as stored or kept, %3 rows, %4 notices (%5 allowed twice)")
                      .arg(patients_.size()).arg(confirmed).arg(stored).arg(notices).arg(allowance_);
    }

    // What the database and the journal hold at the end, beside a failure.
    void describeEnd(db::Connection &c)
    {
        for (const db::Row &r : c.query("SELECT ID, EINSATZNUMMER, BEMERKUNG, NAME FROM PATIENTEN ORDER BY ID").rows)
            violations_ << QStringLiteral("  row %1: %2 %3 %4")
                               .arg(QString::fromStdString(r.at(0).value_or("")), QString::fromStdString(r.at(1).value_or("")),
                                    QString::fromStdString(r.at(2).value_or("")), QString::fromStdString(r.at(3).value_or("")));
        try {
            sqlite::Database d(QDir(dataDir_).filePath(QStringLiteral("journal.sqlite")).toStdString(),
                               sqlite::Database::Mode::ReadOnly);
            sqlite::Statement s(d, "SELECT number, stage, deployment, row_id, reason, "
                                   "(SELECT group_concat(value, ',') FROM patient_value WHERE patient = number) "
                                   "FROM patient ORDER BY number");
            while (s.step())
                violations_ << QStringLiteral("  journal %1: %2 %3 row %4 [%5] %6")
                                   .arg(s.integer(0)).arg(QString::fromStdString(s.text(1)), QString::fromStdString(s.text(2)),
                                        QString::fromStdString(s.text(3)), QString::fromStdString(s.text(5)),
                                        QString::fromStdString(s.text(4)));
        } catch (const std::exception &e) {
            violations_ << QStringLiteral("  journal unreadable: ") + QString::fromUtf8(e.what());
        }
        for (const QString &l : sim_->linesStarting(QStringLiteral("recv EINSATZ|PAT|")))
            violations_ << QStringLiteral("  simulator: ") + l;
    }

    std::set<std::string> setAsideTags()
    {
        std::set<std::string> out;
        try {
            sqlite::Database d(QDir(dataDir_).filePath(QStringLiteral("journal.sqlite")).toStdString(),
                               sqlite::Database::Mode::ReadOnly);
            sqlite::Statement s(d, "SELECT value FROM patient_value JOIN patient ON patient = number "
                                   "WHERE stage = 'set aside' AND column_name = 'BEMERKUNG'");
            while (s.step())
                out.insert(s.text(0));
        } catch (const std::exception &) {
        }
        return out;
    }

public:
    QString summary;

private:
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
std::vector<Action> shrink(std::uint64_t seed, std::vector<Action> failing, int budget)
{
    for (std::size_t chunk = failing.size() / 2; chunk >= 1 && budget > 0; chunk /= 2) {
        for (std::size_t at = 0; at < failing.size() && budget > 0;) {
            std::vector<Action> candidate = failing;
            candidate.erase(candidate.begin() + std::ptrdiff_t(at),
                            candidate.begin() + std::ptrdiff_t(std::min(at + chunk, candidate.size())));
            --budget;
            if (!Run(seed, candidate).execute().isEmpty())
                failing = std::move(candidate);
            else
                at += chunk;
        }
        if (chunk == 1)
            break;
    }
    return failing;
}
} // namespace

class TstSimulation : public QObject {
    Q_OBJECT
public:
    std::uint64_t from = 1;
    int seeds = 8;

private Q_SLOTS:
    // Sequences that once failed, each kept as a case of its own.
    void namedSequences_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<QString>("steps");
        // A row that landed before the kill comes back in the mask; the next
        // patient typed over it is kept while the database is silent, and the
        // restart brings another mask.
        QTest::newRow("seed 132: a noted row kept under a silent database, then another mask")
            << quint64(132)
            << QStringLiteral("type 2; kill row.committed 1; save yes; type 2; db silent; save yes; mask");
        // A commit whose answer was lost is found stored and tried again; the
        // journal's disk refuses that try's note. The next patient typed over
        // it is kept for that row, and another mask cannot store its values:
        // the row (in another deployment) still owes its notice, and the values
        // must wait for an administrator, not vanish.
        QTest::newRow("seed 150: a row stored by an earlier try, its later values unstorable")
            << quint64(150)
            << QStringLiteral("type 0; db lose; disk sync 1 1; save yes; disk heal; type 2; db down; save yes; mask");
        // A power cut takes "stored" (not synced) after the confirmation: the
        // saved patient comes back in the mask with its noted row, and a new
        // patient typed over it must not be completed into that row.
        QTest::newRow("seed 45: a saved patient back in the mask after a power cut, another typed over it")
            << quint64(45)
            << QStringLiteral("type 1; blackhole on; save yes; cut journal.note 1; type 3; save yes; cut row.committed 1; "
                              "type 2");
        // Damaged twice: the second journal set aside had salvaged the first;
        // the first must not be salvaged again (its stored patient would come back).
        QTest::newRow("seed 95: a journal damaged twice, the clock stepped back between")
            << quint64(95)
            << QStringLiteral("type 3; cut notice.send 1; damage; drain; save yes; db lose; clock -60; close; type 3; "
                              "damage; disk heal; save yes");
        // A commit's answer lost, the power gone at its retry's note: the row of
        // the first try comes back in the mask. The client finds it stored and
        // says so; an edit afterwards is of an empty mask, not of that row.
        QTest::newRow("seed 7: a row found stored at the start, then the deployment edited")
            << quint64(7) << QStringLiteral("db lose; cut journal.note 2; type 2; save yes; db lose; edit dep; save yes");
        // A second process on the journal stores a kept patient and syncs its
        // notice's arrival; then the station's power goes: a sync flushes the
        // file for every process, so that arrival stays (the power cut once
        // undid it with the station's own unsynced writes).
        QTest::newRow("seed 1086: a power cut after another process synced the journal")
            << quint64(1086) << QStringLiteral("db down; db lose; cut journal.fresh 1; db up; type 0; save yes; type 3; second; fresh");
        // Damaged, the folder removed (the set-aside file with it), damaged
        // again within the same second: the second set-aside file is not taken
        // for the first, which the journal remembers as salvaged.
        QTest::newRow("seed 1818: damaged, the folder removed, damaged again")
            << quint64(1818) << QStringLiteral("type 3; blackhole on; damage; save no; kill row.insert 2; vanish; damage");
        // A power cut took "stored" after the confirmation; before the database
        // is back a patient is typed over the one brought back: asked at its
        // save, the clerk says it is another, and both are stored.
        QTest::newRow("seed 5021: another patient typed over a stored one brought back, the database away")
            << quint64(5021) << QStringLiteral("cut journal.fresh 1; blackhole on; type 3; save yes; db down; fresh; type 2; save yes");
        // Two notices reach the server while the journal's disk refuses for
        // good: their arrival is one owed write, lost at the close, and both
        // are sent again after the start.
        QTest::newRow("seed 2028: two notices arrived unrecorded, the disk still refusing at the close")
            << quint64(2028)
            << QStringLiteral("blackhole on; type 1; save no; type 1; save no; disk torn 2 -1; blackhole off; close");
        // A correction kept with "Ja", then the other mask: set aside, its row as it was.
        QTest::newRow("seed 636: a kept correction under the other mask")
            << quint64(636) << QStringLiteral("type 2; save yes; correct 899; db down; save yes; mask");
        // "Neu" in a correction cut by the power: the start brings the correction
        // back, and the new patient is typed only after "Neu" again.
        QTest::newRow("seed 1469: a correction back after a power cut at Neu")
            << quint64(1469)
            << QStringLiteral("type 0; cut journal.fresh 1; save yes; db lose; disk sync 2 3; correct 565 no; type 0");
        // A correction's "stored" the disk refused: the start brings it back,
        // another station changed the row meanwhile, and kept again it is set
        // aside, the row keeping that change.
        QTest::newRow("seed 7105: a correction back after its stored was refused, the row changed meanwhile")
            << quint64(7105)
            << QStringLiteral("type 2; save yes; disk sync 2 2; correct 364 yes; meddle 344; disk ioerr 2 -1; samepid; "
                              "meddle 765; disk heal; db down; save yes");
        // One given on the command line (ROZ_SIM_SEQUENCE), as a seed's shortest sequence is written.
        if (const QByteArray given = qgetenv("ROZ_SIM_SEQUENCE"); !given.isEmpty())
            QTest::newRow("given") << quint64(from) << QString::fromUtf8(given);
    }
    void namedSequences()
    {
        QFETCH(quint64, seed);
        QFETCH(QString, steps);
        REQUIRE_SERVER();
        Run run(seed, parseSteps(steps.toStdString()));
        const QStringList violations = run.execute();
        std::string report;
        for (const QString &v : violations)
            report += "  " + v.toStdString() + "\n";
        for (const std::string &line : run.log)
            report += "  " + line + "\n";
        QVERIFY2(violations.isEmpty(), report.c_str());
    }
    void stationLife_data()
    {
        QTest::addColumn<quint64>("seed");
        for (int i = 0; i < seeds; ++i)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(from + std::uint64_t(i)))) << quint64(from + std::uint64_t(i));
    }
    void stationLife()
    {
        QFETCH(quint64, seed);
        REQUIRE_SERVER();
        const std::vector<Action> actions = generate(seed, defaultSteps);
        Run run(seed, actions);
        const QStringList violations = run.execute();
        if (violations.isEmpty()) {
            qInfo("seed %llu: %s", static_cast<unsigned long long>(seed), qPrintable(run.summary));
            return;
        }
        std::string report = "seed " + std::to_string(seed) + " failed:\n";
        for (const QString &v : violations)
            report += "  " + v.toStdString() + "\n";
        const std::vector<Action> shortest = shrinking ? shrink(seed, actions, 40) : actions;
        Run again(seed, shortest);
        const QStringList still = again.execute();
        report += "shortest sequence found (" + std::to_string(shortest.size()) + " of " +
                  std::to_string(actions.size()) + " steps), failing with:\n";
        for (const QString &v : still)
            report += "  " + v.toStdString() + "\n";
        for (const std::string &line : again.log)
            report += "  " + line + "\n";
        report += "reproduce: scripts/simulate --from " + std::to_string(seed) + " 1\n";
        QFAIL(report.c_str());
    }
};

int main(int argc, char *argv[])
{
    // A seed's run and the search for its shortest failing sequence take minutes.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "3600000");
    QCoreApplication app(argc, argv);
    TstSimulation t;
    if (const QByteArray env = qgetenv("ROZ_SIM_SEEDS"); !env.isEmpty())
        t.seeds = env.toInt();
    QStringList rest;
    for (int i = 0; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--seeds" && i + 1 < argc)
            t.seeds = std::atoi(argv[++i]);
        else if (a == "--from" && i + 1 < argc)
            t.from = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--steps" && i + 1 < argc)
            defaultSteps = std::atoi(argv[++i]);
        else
            rest << QString::fromLocal8Bit(argv[i]);
    }
    return QTest::qExec(&t, rest);
}
#include "tst_simulation.moc"
