// The station process and one run of a sequence: starting the station and
// reading what it says; a run's frame (a fresh database, journal and
// simulator, the steps in order, then everything healed and the invariants
// checked against the model, with what the database and the journal hold
// beside a failure); and the shrinking of a failing sequence. The steps
// themselves are in simrun_step.cpp.
#include "simrun.h"

#include "dbfixture.h"
#include "qavsimprocess.h"
#include "state/sqlite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

namespace sim {

// A Run that returns early leaves no station process behind.
Station::~Station() { kill(); }

// Forgets what the previous process said, so that seen and lines count from the new one's first
// line. A failed start is not reported here: alive() is then false and the caller's next waitFor
// returns false.
void Station::start(const QStringList &args, bool samePid)
{
    lines.clear();
    seen = 0;
    proc = std::make_unique<QProcess>();
    // Standard error goes straight to the test's own output, so lines holds only what the station
    // says on standard output.
    proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (samePid) // a PID namespace of its own: every such start is process 1 there
        proc->start(QStringLiteral("unshare"), QStringList{QStringLiteral("--pid"), QStringLiteral("--fork"),
                                                           QStringLiteral("--mount-proc"),
                                                           QStringLiteral(SIMSTATION_PATH)} + args);
    else
        proc->start(QStringLiteral(SIMSTATION_PATH), args);
    proc->waitForStarted(5000);
}

bool Station::alive() const { return proc && proc->state() != QProcess::NotRunning; }

// Ends the process without giving it a chance to finish anything. A second call does nothing, and
// lines stays readable afterwards.
void Station::kill()
{
    if (!proc)
        return;
    proc->kill();
    proc->waitForFinished(5000);
    proc.reset();
}

// Looks only at lines from seen on. A match moves seen just behind it, so lines[seen - 1] is the
// matching line, which Run::start relies on; lines skipped on the way count as seen too. Without a
// match seen stays where it was.
bool Station::waitFor(const QString &prefix, int ms)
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
        // The process may have written its last lines between the pump above and its end; they are
        // fetched into lines so that the caller still gets them.
        if (!alive()) {
            pump();
            return false;
        }
        // Returns as soon as output comes, or after 20 ms, so the loop neither spins nor
        // oversleeps its limit by much.
        proc->waitForReadyRead(20);
    }
    return false;
}

// Sends one line and waits for the "ok" that ends the answer. said gets every line read since the
// command, the "ok" included, and gets them also when the wait fails, so that notices reported
// just before a death can be counted. If the station is not running, said is left as it was.
bool Station::command(const std::string &cmd, QStringList &said, int ms)
{
    if (!alive())
        return false;
    const qsizetype from = lines.size();
    // Lines read earlier are passed over, so an old "ok" cannot answer the new command.
    seen = from;
    proc->write(QByteArray::fromStdString(cmd) + '\n');
    proc->waitForBytesWritten(1000);
    const bool ok = waitFor(QStringLiteral("ok"), ms);
    said = lines.mid(from);
    return ok;
}

// Takes complete lines only; a half-written one stays in the process's buffer until its newline
// comes. It does not wait for anything.
void Station::pump()
{
    if (!proc)
        return;
    while (proc->canReadLine())
        lines << QString::fromUtf8(proc->readLine()).trimmed();
}

Run::Run(std::uint64_t seed, std::vector<Action> actions) : seed_(seed), actions_(std::move(actions)) {}

// The database, simulator and data folder live on this function's stack, and db_ and sim_ point to
// them, so the other methods work only while it runs. The first violation ends the steps, and heal
// and check are skipped, as later findings would only follow from it. An empty list means that
// everything held.
QStringList Run::execute()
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
    // This comes on the failing path too: a packet filter rule outlives the process, and would go
    // on swallowing what is sent to that port.
    blackhole(false);
    station_.kill();
    return violations_;
}

// The second process shares the journal folder and the database with the window but has its own
// station name and only drains. A refusing database is passed on here, so that it outlasts a
// restart; a silent one is set by start once the station is ready.
QStringList Run::args(bool second) const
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

// Starts a process and brings the model in line with what it reports: first a "restored" line,
// then perhaps notes, then "ready". dataDir_, mask_ and dbDown_ must be set before, since args
// reads them.
void Run::start(bool samePid)
{
    station_.start(args(), samePid);
    // A new process has nothing on its way, so whoever ended the old one must have added its
    // counts to allowance_ before calling this.
    inFlight_ = unwritten_ = 0;
    if (!station_.waitFor(QStringLiteral("restored "), 30000)) {
        violations_ << QStringLiteral("the station did not start");
        return;
    }
    // The line is "restored" followed by tag, name, first name and deployment index; any other
    // number of words means an empty mask. This is why typed names must not contain blanks.
    const QStringList words = station_.lines[station_.seen - 1].split(QLatin1Char(' '));
    current_.clear();
    if (words.size() == 5) {
        // The draft brought this patient back, as its last write left it.
        current_ = words[1].toStdString();
        // The model takes over the station's values, since the last edits before a kill may not
        // have reached the draft. The line does not say whether this is a correction, so that
        // comes from the model's own correctionOpen.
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
            // The c fields hold what check expects in the row. The mask is remembered with them
            // because it decides which column the first name is in, and a later step may change
            // mask_.
            Patient &p = patients_[current_];
            p.mustStore = true;
            p.cName = p.name;
            p.cVorname = p.vorname;
            // In the deployment its row is in, which the note names.
            const QString number = station_.lines[i].section(QStringLiteral("(Einsatz "), 1).section(QLatin1Char(','), 0, 0);
            // If the number in the note matches none of the deployments, the one from the mask
            // stands.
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

// Returns what the station said, or an empty list if it died. By then died has already started a
// new station, so a caller must take the empty list as no answer, not as an empty one.
QStringList Run::send(const std::string &cmd)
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

// Keeps two counts for the allowance: notices sent but not arrived, and notices arrived but not
// yet recorded. Three "notice sent" lines and an "arrived" line with 2 as its third word and 1 as
// its fifth leave inFlight_ at 1 and unwritten_ at 1.
void Run::account(const QStringList &said)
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

void Run::died()
{
    station_.pump();
    account(station_.lines.mid(station_.seen));
    // What was on its way when it died may come twice.
    allowance_ += std::max(0, inFlight_);
    log.push_back("  (the station ended; " + std::to_string(std::max(0, inFlight_)) + " notices on their way)");
    station_.kill();
    // A disk fault ends with the process that had it: args passes none on to the next.
    diskFault_ = false;
    start(false);
}

// An orderly end and a new start. whileClosed runs when no station has the journal open, and a
// field it changes that args reads counts for the start that follows.
void Run::closeAndStart(bool samePid, const std::function<void()> &whileClosed)
{
    QStringList said = send("close");
    for (const QString &l : said)
        if (l.startsWith(QLatin1String("owedwrites "))) {
            // The second word is the number of owed writes, the fourth that of notices on their
            // way. With 2 writes owed, 3 notices on their way and unwritten_ at 4 the allowance
            // grows by 7; with no write owed, by 3.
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

// Overwrites the root page of patient_stage with junk bytes. SQLite counts pages from 1, so page 5
// of 4096 bytes starts at offset 16384. The database is closed again before the raw write, and no
// station may be running.
void Run::damageIndex()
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
    // Page 1 holds the file header and the schema and must stay whole; page 0 means that the name
    // was not found.
    if (page > 1 && f.open(QIODevice::ReadWrite) && f.seek((page - 1) * size))
        f.write(QByteArray(int(size), '\x5a'));
}

void Run::blackhole(bool on)
{
    // Keeps to one rule at a time: a second insert would need a second delete, and a rule left
    // over would keep the port dead.
    if (on == blackhole_)
        return;
    const QString op = on ? QStringLiteral("-I") : QStringLiteral("-D");
    // The delete must repeat the insert word for word to find its rule. DROP gives the sender no
    // error, and as only the simulator's port as destination matches, its own frames to the
    // station still pass.
    QProcess::execute(QStringLiteral("iptables"),
                      {op, QStringLiteral("OUTPUT"), QStringLiteral("-p"), QStringLiteral("tcp"), QStringLiteral("-d"),
                       QStringLiteral("127.0.0.1"), QStringLiteral("--dport"), QString::number(sim_->port),
                       QStringLiteral("-j"), QStringLiteral("DROP")});
    blackhole_ = on;
}

std::pair<std::string, std::string> Run::journalOf(std::int64_t number)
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

// Ends every fault, then lets the station finish its work, so that check may demand a complete
// result. The steps go from the link and the database to the mask, the waiting patients and the
// notices, as each needs those before it.
void Run::heal()
{
    log.push_back("then: everything healed, started again, what waits stored, what is owed sent");
    // The connection is cut while the rule still holds. On a living connection TCP would send the
    // lost frames again once the rule is gone, and they would arrive after all.
    if (blackhole_) {
        sim_->command("abort");
        QTest::qWait(200);
        blackhole(false);
    }
    // Cleared before any start below, or the new station would be told to refuse or be silent
    // again.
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
    // The third word of the state line is the tag of the patient in the mask, or "none".
    if (state.section(QLatin1Char(' '), 2, 2) != QLatin1String("none")) {
        current_ = state.section(QLatin1Char(' '), 2, 2).toStdString();
        step(Action{Action::Save, 1, 0, {}}, int(actions_.size()) + 1);
    }
    for (int i = 0; i < 3; ++i)
        send("drain");
    send("notices");
    QStringList said = send("state");
    // Taken before the last restart: check reads the counts of waiting patients and owed notices
    // from this line.
    state_ = said.filter(QStringLiteral("state ")).value(0);
    // Another process now reads the journal and sends what it still finds owed there, so a notice
    // wrongly left as owed shows up as a surplus in check.
    closeAndStart(false);
    send("notices");
    QTest::qWait(300); // the last notice reaches the simulator's log
    station_.kill();
}

// Holds the end against the model: nothing left in the journal, at most one row per tag, each
// confirmed patient stored as last confirmed, and notices to match the rows. It needs heal before
// it, as until then rows and notices may rightly be missing.
void Run::check()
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
    // Goes over all rows, not only confirmed patients, so a doubled row is found even where the
    // model never expected one.
    for (const auto &[tag, list] : rows)
        if (list.size() > 1)
            violations_ << QStringLiteral("%1 is stored %2 times").arg(QString::fromStdString(tag)).arg(list.size());
    for (const auto &[tag, p] : patients_) {
        // A patient never shown as stored may be in the database or not; both are right.
        if (!p.mustStore || p.removed)
            continue;
        const auto it = rows.find(tag);
        if (it == rows.end()) {
            // A missing row is excused only if the model allows for it and the journal really has
            // the patient set aside.
            if (!(p.maybeAside && aside.contains(tag)))
                violations_ << QStringLiteral("%1 was shown as stored or kept, and is not in the database%2")
                                   .arg(QString::fromStdString(tag),
                                        aside.contains(tag) ? QStringLiteral(" (set aside)") : QString());
            continue;
        }
        const db::Row &r = it->second.front();
        // The first name is in VORNAME under mask A and in VERLETZUNGEN under the other. A null
        // reads "<null>", so it does not pass for an empty text.
        const std::string vorname = (p.cMask == 'A' ? r.at(2) : r.at(3)).value_or("<null>");
        const std::string name = r.at(1).value_or("");
        // The name may also be one of those in mayHold; first name and deployment must be exactly
        // the confirmed ones.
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
        // The lower limit holds for each deployment, so a surplus in one cannot hide a lack in
        // another. The upper limit below is for the sum, as allowance_ is not kept by deployment:
        // 10 rows with 2 allowed pass with 12 notices, not with 13.
        if (n < rowsPerDeployment[dep])
            violations_ << QStringLiteral("deployment %1: %2 rows, only %3 notices").arg(QLatin1String(dep)).arg(rowsPerDeployment[dep]).arg(n);
    }
    if (notices > stored + allowance_)
        violations_ << QStringLiteral("%1 notices for %2 rows, at most %3 more were allowed (on their way at a kill)")
                           .arg(notices).arg(stored).arg(allowance_);
    int confirmed = 0;
    for (const auto &[tag, p] : patients_)
        confirmed += p.mustStore ? 1 : 0;
    // Only beside a failure: describeEnd adds its lines to violations_, and execute's caller takes
    // any line there as a failed run.
    if (!violations_.isEmpty())
        describeEnd(*c);
    summary = QStringLiteral("%1 patients, %2 shown as stored or kept, %3 rows, %4 notices (%5 allowed twice)")
                  .arg(patients_.size()).arg(confirmed).arg(stored).arg(notices).arg(allowance_);
}

// Adds the rows, the journal's patients and the received notices to the report, indented below the
// violations. A journal that cannot be read becomes a line of its own, so the simulator's part
// still follows.
void Run::describeEnd(db::Connection &c)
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

// The tags of patients the journal has set aside, found by their BEMERKUNG value. If the journal
// cannot be read the set stays empty, and check then excuses no missing row.
std::set<std::string> Run::setAsideTags()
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

// Cuts pieces out of a failing sequence and keeps each cut after which it still fails, in one pass
// per piece size: for 8 steps pieces of 4, then 2, then 1. budget limits the runs, each with a
// database and simulator of its own. Any violation counts, so the short sequence may fail in
// another way than the long one. A single step is returned as it is.
std::vector<Action> shrink(std::uint64_t seed, std::vector<Action> failing, int budget)
{
    for (std::size_t chunk = failing.size() / 2; chunk >= 1 && budget > 0; chunk /= 2) {
        for (std::size_t at = 0; at < failing.size() && budget > 0;) {
            std::vector<Action> candidate = failing;
            candidate.erase(candidate.begin() + std::ptrdiff_t(at),
                            candidate.begin() + std::ptrdiff_t(std::min(at + chunk, candidate.size())));
            --budget;
            // After a successful cut at stays, because the next steps have moved up to that place;
            // otherwise the piece is needed and is passed over.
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

} // namespace sim
