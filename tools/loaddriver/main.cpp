// A workstation without a window, for load runs: the client's own core (the
// server link, the notice courier, the patient desk and the journal) saving
// patient after patient, with a view that answers "Ja" when a patient is to be
// kept for later.
//
//   loaddriver --sim PORT --db CONNECTION --password PW --saves N --station K [--journal FILE] [--data DIR]
//   loaddriver --db CONNECTION --password PW --verify EXPECTED [--station K]
//   loaddriver --db CONNECTION --password PW --put FILE --station K [--unknown-column | --released | --correction]
//   loaddriver --sim PORT --db CONNECTION --password PW --drain-only FILE [--stop-before-commit]
//   loaddriver --db CONNECTION --password PW --put-old DIR --station K
//
// A save that finds the database unreachable is kept in the journal (FILE with
// --journal, which several stations may share, else the one in the station's
// data folder) and stored later by the client's own drain. --data keeps the
// station's folder (its journal, the patient in the "mask"): a station killed
// and started again on it goes on where it was, as the window does with its
// draft, and sends what it owes. --drain-only saves nothing: it stores what
// waits in the journal FILE through that drain, as another client on the same
// journal would. With --stop-before-commit it claims the first patient, notes
// its row as the drain does and stops right before the commit, waiting to be
// killed (a drainer that dies half-way). --put keeps station K's first patient
// in the journal FILE, as a save that found the database unreachable would
// (--unknown-column: with a column of no mask; --released: of no known
// database, as a record of the first format is, set aside and released by an
// administrator into the database attached next; --correction: a kept
// correction of a row stored with another first name). --verify with --station checks
// that station's patients only: EXPECTED rows, each patient once, each complete.
// --db-timeout sets the station's database deadline (seconds). --answer-no
// answers "Nein" where a patient is to be kept and then presses "Neu".
// --put-old keeps station K's first patient in the data folder DIR as version
// 1.1.0 did (a file), for the station's next start to take over.
#include "control/client.h"
#include "faultvfs.h"
#include "db/connection.h"
#include "link/messages.h"
#include "link/socket.h"
#include "state/journal.h"
#include "state/oldrecords.h"
#include "util/errors.h"
#include "util/steppoint.h"
#include "util/wallclock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {
void open(db::Connection &c, const std::string &cs, const std::string &password)
{
    c.setConnectionString(cs);
    c.setUser("SYSDBA");
    c.setPassword(password);
    c.connect();
}

int verify(db::Connection &c, long expected)
{
    auto count = [&](const char *sql) { return std::stol(c.query(sql).rows.at(0).at(0).value_or("-1")); };
    const long rows = count("SELECT COUNT(*) FROM PATIENTEN");
    const long complete = count("SELECT COUNT(*) FROM PATIENTEN WHERE NAME STARTING WITH 'Last' "
                                "AND BEMERKUNG = 'O''Brien; \"quoted\" -- not SQL' AND TRANSPORT = '1'");
    const long orphans = count("SELECT COUNT(*) FROM PATIENTEN WHERE NAME IS NULL");
    std::printf("rows %ld complete %ld orphans %ld\n", rows, complete, orphans);
    return rows == expected && complete == expected && orphans == 0 ? 0 : 1;
}

int verifyStation(db::Connection &c, const std::string &k, long expected)
{
    const std::string prefix = "Last" + k + "-";
    auto count = [&](const std::string &sql, const std::vector<db::Value> &params) {
        return std::stol(c.query(sql, params).rows.at(0).at(0).value_or("-1"));
    };
    const long rows = count("SELECT COUNT(*) FROM PATIENTEN WHERE NAME STARTING WITH ?", {prefix});
    const long patients = count("SELECT COUNT(DISTINCT NAME) FROM PATIENTEN WHERE NAME STARTING WITH ?", {prefix});
    const long complete = count("SELECT COUNT(*) FROM PATIENTEN WHERE NAME STARTING WITH ? AND VORNAME = ? AND "
                                "BEMERKUNG = 'O''Brien; \"quoted\" -- not SQL' AND TRANSPORT = '1' AND "
                                "EINSATZNUMMER IS NOT NULL",
                                {prefix, "Station " + k});
    std::printf("station %s rows %ld patients %ld complete %ld\n", k.c_str(), rows, patients, complete);
    return rows == expected && patients == expected && complete == expected ? 0 : 1;
}

// The columns a mask of these fields would name: nothing else is stored.
const std::vector<std::string> columns{"NAME", "VORNAME", "GEBDATUM", "TRANSPORT", "BEMERKUNG"};

static const char *const deployments[] = {"2026-1201", "2026-1202", "2026-1203", "2026-1204"};

// Station K's patient number I, as typed into its "mask".
std::vector<control::MaskValue> patientOf(const std::string &k, int i)
{
    return {{"NAME", "NAME", "Last" + k + "-" + std::to_string(i)},
            {"VORNAME", "VORNAME", "Station " + k},
            {"GEBDATUM", "GEBDATUM", "01.01.1980"},
            {"TRANSPORT", "TRANSPORT", "1"},
            {"BEMERKUNG", "BEMERKUNG", "O'Brien; \"quoted\" -- not SQL"}};
}

// Station K's first patient, kept in the journal `file` as a save that found
// the database unreachable keeps it: pressed in a mask of its own, then "Ja".
int put(const QString &file, const std::string &k, bool unknownColumn, bool released, const db::Identity &database,
        db::Connection *correcting = nullptr)
{
    util::Values values;
    for (const control::MaskValue &v : patientOf(k, 0))
        values.push_back({v.column, v.value});
    // A correction: the row is stored already, with another first name, and
    // the kept correction of it gives it the station's (--verify then holds
    // only once it is applied).
    std::string rowId;
    util::Values loaded = values;
    if (correcting) {
        loaded[1].value = "vorher";
        std::vector<db::Value> params{std::string(deployments[0])};
        for (const util::FieldValue &v : loaded)
            params.push_back(v.value);
        rowId = correcting
                    ->query("INSERT INTO PATIENTEN (EINSATZNUMMER, NAME, VORNAME, GEBDATUM, TRANSPORT, BEMERKUNG) "
                            "VALUES (?, ?, ?, ?, ?, ?) RETURNING ID",
                            params)
                    .rows.at(0)
                    .at(0)
                    .value_or("");
        correcting->commitRetaining();
    }
    // A column the mask does not have: the drain sets such a patient aside.
    if (unknownColumn)
        values.push_back({"NICHTDA", "x"});
    try {
        state::JournalOptions o;
        o.station = "put-" + k;
        state::Journal journal(file, o);
        if (correcting)
            journal.openCorrection(deployments[0], rowId, loaded, database);
        state::Patient p = journal.press(deployments[0], values, released ? db::Identity{} : database);
        journal.keep(p);
        if (released) {
            journal.setAside(p, "of no known database");
            if (!journal.releaseSetAside(p.number)) {
                std::printf("error patient %lld not released\n", static_cast<long long>(p.number));
                return 1;
            }
        }
        std::printf("kept %lld\n", static_cast<long long>(p.number));
    } catch (const std::exception &e) {
        std::printf("error %s\n", e.what());
        return 1;
    }
    return 0;
}

// Station K's first patient kept as version 1.1.0 kept it, in the outbox folder
// of the data folder DIR: the next start takes it into the journal.
int putOldRecord(const QString &dir, const std::string &k, const db::Identity &database)
{
    state::WaitingRecord r;
    r.deploymentNumber = deployments[0];
    r.savedAt = "2026-12-16T12:00:00";
    r.database = database.connection;
    r.databaseCreated = database.created;
    r.databaseName = database.name;
    for (const control::MaskValue &v : patientOf(k, 0))
        r.values.push_back({v.column, v.value});
    auto write = [](const QString &file, const std::string &text) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(text.data(), qint64(text.size())) == qint64(text.size());
    };
    if (!write(QDir(dir).filePath(QStringLiteral("outbox/20261216-120000-000-1-000.patient")), state::writewaiting(r))) {
        std::printf("error cannot write into %s\n", qPrintable(dir));
        return 1;
    }
    std::printf("kept as 1.1.0 did\n");
    return 0;
}

// The station's "window": the patient it types, what the core shows it, and
// how long each save took from the press to the database's answer.
class StationView : public control::View {
public:
    void showError(std::string_view m) override
    {
        ++errors;
        std::printf("error %s\n", util::errorText(m).c_str());
        std::fflush(stdout);
    }
    bool ask(std::string_view, bool) override
    {
        if (answerNo)
            return false; // the patient stays in the mask (and is thrown away with "Neu")
        ++kept; // "Ja": kept for later, stored by the drain once the database is back
        return true;
    }
    void confirm(std::string_view) override {}
    void note(std::string_view) override {}
    std::vector<control::MaskValue> maskValues() override { return typed; }
    void clearMask() override { typed.clear(); }
    // The patient has left the "mask" for good (stored, kept or refused): the
    // next one is typed. This is the station's draft, as the window's is.
    void forgetDraft() override
    {
        if (done)
            done();
    }
    void freeze(bool on) override
    {
        if (on) {
            pressed.start();
        } else {
            savesMs.push_back(double(pressed.nsecsElapsed()) / 1e6);
            if (wake)
                wake();
        }
    }
    void showWaiting(int) override {}

    std::vector<control::MaskValue> typed;
    std::function<void()> done, wake;
    QElapsedTimer pressed;
    std::vector<double> savesMs;
    int errors = 0, kept = 0;
    bool answerNo = false;
};

// Runs the event loop until `done` holds (or `ms` pass), asking every `tickMs`;
// `view.wake` ends a wait early.
bool waitUntil(StationView &view, const std::function<bool()> &done, int ms, int tickMs = 5)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QEventLoop loop;
        view.wake = [&loop] { loop.quit(); };
        QTimer::singleShot(tickMs, &loop, &QEventLoop::quit);
        loop.exec();
        view.wake = nullptr;
    }
    return true;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// How far the station got: the number of the next patient, and whether that
// one was typed. What is typed is the journal's draft (gone with the patient's
// transition that empties the mask); this file only counts.
struct Progress {
    int next = 0;
    bool typed = false;
};

Progress readProgress(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> words = f.readAll().trimmed().split(' ');
    return {words.value(0).toInt(), words.value(1) == "typed"};
}

// Replaced whole by a rename; not flushed to disk, since the station is killed,
// never the machine (the window's draft, flushed, is written once a second at most).
void writeProgress(const QString &file, const Progress &p)
{
    const QString temporary = file + QStringLiteral(".new");
    QFile f(temporary);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QByteArray::number(p.next) + (p.typed ? " typed" : " done"));
    f.close();
    std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(file).constData());
}

// The server's link and the database's opening, as the window gets them.
bool attach(control::Client &client, StationView &view, quint16 simPort, const std::string &cs,
            const std::string &password)
{
    // As the server's messages would set it.
    const auto colon = cs.find(':');
    client.setDatabaseHost(colon == std::string::npos ? std::string() : cs.substr(0, colon));
    client.setDatabasePath(colon == std::string::npos ? cs : cs.substr(colon + 1));
    client.setDatabaseUser("SYSDBA");
    client.setDatabasePassword(password);
    bool active = false;
    QObject::connect(&client, &control::Client::active, &client, [&] { active = true; });
    client.connectServer("127.0.0.1", std::to_string(simPort));
    if (!waitUntil(view, [&] { return client.link.active(); }, 5000)) {
        std::printf("error cannot reach the simulator\n");
        return false;
    }
    client.connectDatabase();
    if (!waitUntil(view, [&] { return active; }, 20000)) {
        std::printf("error the database did not open\n");
        return false;
    }
    return true;
}

void writeSettings(const QString &ini, int dbTimeout)
{
    // The link comes back by itself, as a workstation's would.
    QFile f(ini);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write("[Server]\nReconnect=1\n" +
                (dbTimeout > 0 ? "[Database]\nTimeout=" + QByteArray::number(dbTimeout) + "\n" : QByteArray()));
}

// What a kill may send twice: the notices on their way that had not yet arrived.
void logNotices(control::Client &client)
{
    QObject::connect(&client.courier, &control::NoticeCourier::sent, &client, [] {
        std::printf("notice sent\n");
        std::fflush(stdout);
    });
    QObject::connect(&client.courier, &control::NoticeCourier::arrived, &client, [](int n) {
        std::printf("notice arrived %d\n", n);
        std::fflush(stdout);
    });
}

// Stores what waits in the journal `file` through the client's own drain, as
// another client on the same journal would, until nothing waits (a minute at most).
int drainOnly(quint16 simPort, const std::string &cs, const std::string &password, const QString &file,
              const QString &startWhen)
{
    QLoggingCategory::setFilterRules(QStringLiteral("rozuzerodavazavo.*.debug=false\nrozuzerodavazavo.*.info=false"));
    QTemporaryDir scratch;
    const QString ini = QDir(scratch.path()).filePath(QStringLiteral("patienten.ini"));
    writeSettings(ini, 0);
    StationView view;
    control::Paths paths{ini, {}, scratch.path(), file};
    paths.station = "drainer-" + std::to_string(QCoreApplication::applicationPid());
    control::Client client(paths, view, [] { return columns; });
    client.drainTimer->stop(); // passes are started here
    int stored = 0;
    QObject::connect(&client.desk.drainer(), &session::Drainer::noticeOwed, &client, [&] { ++stored; });
    logNotices(client);
    if (!attach(client, view, simPort, cs, password))
        return 1;
    std::printf("attached\n");
    std::fflush(stdout);
    if (!startWhen.isEmpty()) {
        std::printf("ready\n");
        std::fflush(stdout);
        for (int waited = 0; !QFile::exists(startWhen) && waited < 60000; waited += 2)
            QThread::msleep(2);
    }
    QElapsedTimer clock;
    clock.start();
    int passes = 0;
    waitUntil(view, [&] {
        if (!client.desk.drainer().draining() && !client.database.busy() && client.journal.toDrain() > 0) {
            ++passes;
            client.desk.drain();
        }
        return client.journal.toDrain() == 0 && !client.desk.drainer().draining() && client.courier.count() == 0;
    }, 60000, 2);
    std::printf("drained stored %d passes %d left %d errors %d ms %lld\n", stored, passes, client.journal.toDrain(),
                view.errors, clock.elapsed());
    std::fflush(stdout);
    return view.errors || client.journal.toDrain() > 0 ? 1 : 0;
}

int station(quint16 simPort, const std::string &cs, const std::string &password, int n, const std::string &k,
            const QString &journalFile, const QString &dataDir, int dbTimeout, bool answerNo)
{
    // The event log's lines of every save would drown the station's own.
    QLoggingCategory::setFilterRules(QStringLiteral("rozuzerodavazavo.*.debug=false\nrozuzerodavazavo.*.info=false"));
    QTemporaryDir scratch;
    const QDir data(dataDir.isEmpty() ? scratch.path() : dataDir);
    QDir().mkpath(data.path());
    const QString ini = data.filePath(QStringLiteral("patienten.ini"));
    writeSettings(ini, dbTimeout);
    const QString progressFile = data.filePath(QStringLiteral("station.progress"));
    const bool resumed = QFile::exists(progressFile);
    Progress progress = readProgress(progressFile);
    int &next = progress.next;

    StationView view;
    view.answerNo = answerNo;
    control::Paths paths{ini, {}, data.path(), journalFile};
    paths.station = "station-" + k;
    control::Client client(paths, view, [] { return columns; });
    auto fill = [&](int i) { view.typed = patientOf(k, i); };
    // Typing writes the draft (the journal's, as the window's); the patient's
    // transition that empties the mask takes it away, and the count moves on.
    auto type = [&](int i) {
        fill(i);
        client.journal.writeDraft({"station", "2026-12-16T12:00:00", {{"patient", std::to_string(i)}}});
        progress = {i, true};
        writeProgress(progressFile, progress);
    };
    view.done = [&] {
        if (!progress.typed)
            return;
        progress = {progress.next + 1, false};
        writeProgress(progressFile, progress);
    };
    // Where the window's draft brings the typed patient back, the station's
    // does: a row whose commit's answer never came is completed, never added
    // twice. A patient typed whose draft is gone has left the mask (stored or
    // kept) before the kill: the next one is due.
    const std::optional<mask::Draft> draft = client.journal.draft();
    const bool inMask = draft && draft->values.size() == 1 && draft->values[0].first == "patient";
    if (inMask)
        progress = {std::stoi(draft->values[0].second), true};
    else if (progress.typed)
        progress = {progress.next + 1, false};
    writeProgress(progressFile, progress);
    if (inMask && next < n)
        fill(next);
    client.desk.restoreMask(inMask);
    logNotices(client);
    if (!attach(client, view, simPort, cs, password))
        return 1;
    std::printf("attached%s\n", resumed ? " again" : "");
    std::fflush(stdout);

    session::DeploymentList &list = client.database.edb;
    auto choose = [&](const std::string &number) {
        for (int row = 0; row < int(list.data().rows.size()); ++row)
            if (list.textAt(row, "EINSATZNUMMER") == number)
                list.setCurrentRow(row);
    };
    QElapsedTimer clock;
    clock.start();
    const int first = next;
    while (next < n) {
        // A patient brought back with its row is checked first (the mask is
        // frozen meanwhile, as a clerk finds it): found stored, it is done.
        waitUntil(view, [&] { return !client.desk.saving(); }, 120000);
        if (next >= n)
            break;
        const int i = next;
        if (view.typed.empty())
            type(i);
        choose(deployments[i % 4]);
        bool started = false;
        try {
            started = client.desk.save();
        } catch (const std::exception &e) {
            view.showError(e.what());
        }
        if (!started || !waitUntil(view, [&] { return !client.desk.saving(); }, 120000)) {
            std::printf("error save %d did not start or end\n", i);
            return 1;
        }
        if (next == i) {
            // Refused, or kept in the mask ("Nein"): thrown away with "Neu".
            client.desk.fresh();
        }
    }
    // What is still kept goes in once the database is back (two minutes at most).
    // (Those only to be checked, after "Neu", as well.)
    waitUntil(view, [&] {
        if (client.journal.toDrain() > 0 && !client.database.busy() && !client.desk.drainer().draining())
            client.desk.drain();
        return client.journal.toDrain() == 0;
    }, 120000, 100);
    if (client.journal.toDrain() > 0) {
        ++view.errors;
        std::printf("error %d patients still waiting\n", client.journal.toDrain());
    }
    // Every notice owed has left for the server.
    if (!waitUntil(view, [&] { return client.courier.count() == 0; }, 30000)) {
        ++view.errors;
        std::printf("error %d notices still owed\n", client.courier.count());
    }
    const qint64 ms = clock.elapsed();
    // Each save's time, for the run's percentiles over every station.
    QFile times(data.filePath(QStringLiteral("saves.ms")));
    if (times.open(QIODevice::WriteOnly | QIODevice::Append)) {
        for (const double t : view.savesMs)
            times.write(QByteArray::number(t, 'f', 3) + '\n');
    }
    std::printf("station %s saves %d kept %d errors %d ms %lld p50 %.2f p99 %.2f\n", k.c_str(), n - first, view.kept,
                view.errors, ms, percentile(view.savesMs, 0.5), percentile(view.savesMs, 0.99));
    std::fflush(stdout);
    return view.errors ? 1 : 0;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // ROZ_POWER_CUT=1: a step where the process is ended (ROZ_STEP_END) ends it
    // as a power cut would, losing what the journal had not synced.
    // ROZ_CLOCK_STEP_MS: this run's wall clock is stepped (forward or back), as
    // a system's clock is stepped between two starts.
    if (const qint64 step = qEnvironmentVariableIntValue("ROZ_CLOCK_STEP_MS"); step != 0)
        util::stepWallClock(step);
    if (qEnvironmentVariableIsSet("ROZ_POWER_CUT")) {
        faultvfs::trackUnsynced(true);
        faultvfs::install();
        util::atEnd(&faultvfs::powerCut);
    }
    QCommandLineParser p;
    const QCommandLineOption sim(QStringLiteral("sim"), QStringLiteral("Simulator port on 127.0.0.1."), QStringLiteral("PORT"));
    const QCommandLineOption dbo(QStringLiteral("db"), QStringLiteral("Database connection string."), QStringLiteral("CS"));
    const QCommandLineOption pw(QStringLiteral("password"), QStringLiteral("SYSDBA password."), QStringLiteral("PW"));
    const QCommandLineOption saves(QStringLiteral("saves"), QStringLiteral("Saves to make."), QStringLiteral("N"));
    const QCommandLineOption station(QStringLiteral("station"), QStringLiteral("This workstation's number."), QStringLiteral("K"));
    const QCommandLineOption check(QStringLiteral("verify"), QStringLiteral("Check the table holds EXPECTED complete rows."), QStringLiteral("EXPECTED"));
    const QCommandLineOption journal(QStringLiteral("journal"), QStringLiteral("The journal (shared by stations); default: in the data folder."), QStringLiteral("FILE"));
    const QCommandLineOption drain(QStringLiteral("drain-only"), QStringLiteral("Only store what waits in the journal FILE."), QStringLiteral("FILE"));
    const QCommandLineOption stop(QStringLiteral("stop-before-commit"), QStringLiteral("With --drain-only: stop before the first commit, until killed."));
    const QCommandLineOption startWhen(QStringLiteral("start-when"), QStringLiteral("With --drain-only: say \"ready\", then start once FILE exists (drainers that start together)."), QStringLiteral("FILE"));
    const QCommandLineOption dataDir(QStringLiteral("data"), QStringLiteral("The station's own folder (its journal, the patient in hand), kept for a restart."), QStringLiteral("DIR"));
    const QCommandLineOption putFile(QStringLiteral("put"), QStringLiteral("Keep station K's first patient in the journal FILE."), QStringLiteral("FILE"));
    const QCommandLineOption dbTimeout(QStringLiteral("db-timeout"), QStringLiteral("The station's database deadline in seconds."), QStringLiteral("S"));
    const QCommandLineOption unknown(QStringLiteral("unknown-column"), QStringLiteral("With --put: the patient names a column the mask does not have."));
    const QCommandLineOption correctionOpt(QStringLiteral("correction"), QStringLiteral("With --put: a kept correction of a stored row."));
    const QCommandLineOption releasedOpt(QStringLiteral("released"), QStringLiteral("With --put: the patient belongs to no known database and is released into the next one."));
    const QCommandLineOption answerNo(QStringLiteral("answer-no"), QStringLiteral("Answer \"Nein\" when a patient is to be kept, then \"Neu\"."));
    const QCommandLineOption putOld(QStringLiteral("put-old"), QStringLiteral("Keep station K's first patient as version 1.1.0 did, in DIR/outbox."), QStringLiteral("DIR"));
    p.addOptions({sim, dbo, pw, saves, station, check, journal, drain, stop, startWhen, dataDir, putFile, dbTimeout, unknown, releasedOpt, correctionOpt, answerNo, putOld});
    p.process(app);
    if (p.isSet(stop)) {
        // Held right before its first commit until killed: claimed, inserted, its row noted.
        qputenv("ROZ_STEP_HOLD", "row.commit");
        qputenv("ROZ_STEP_HOLD_MS", "3600000");
    }
    if (p.isSet(saves) && !p.isSet(check) && !p.isSet(drain))
        return ::station(p.value(sim).toUShort(), p.value(dbo).toStdString(), p.value(pw).toStdString(),
                         p.value(saves).toInt(), p.value(station).toStdString(), p.value(journal),
                         p.value(dataDir), p.value(dbTimeout).toInt(), p.isSet(answerNo));
    if (p.isSet(drain))
        return drainOnly(p.value(sim).toUShort(), p.value(dbo).toStdString(), p.value(pw).toStdString(),
                         p.value(drain), p.value(startWhen));

    db::Connection c;
    try {
        open(c, p.value(dbo).toStdString(), p.value(pw).toStdString());
        if (p.isSet(putFile))
            return put(p.value(putFile), p.value(station).toStdString(), p.isSet(unknown), p.isSet(releasedOpt), c.identity(),
                       p.isSet(correctionOpt) ? &c : nullptr);
        if (p.isSet(putOld))
            return putOldRecord(p.value(putOld), p.value(station).toStdString(), c.identity());
        if (p.isSet(check))
            return p.isSet(station) ? verifyStation(c, p.value(station).toStdString(), p.value(check).toLong())
                                    : verify(c, p.value(check).toLong());
    } catch (const std::exception &e) {
        std::printf("error %s\n", e.what());
        return 1;
    }
    std::printf("error nothing to do (--saves, --verify, --put or --drain-only)\n");
    return 1;
}
