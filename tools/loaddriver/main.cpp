// A workstation without a window, for load runs: the client's own core (the
// server link, the notice courier, the patient desk and its outbox) saving
// patient after patient, with a view that answers "Ja" when a patient is to be
// kept for later.
//
//   loaddriver --sim PORT --db CONNECTION --password PW --saves N --station K [--outbox DIR] [--data DIR]
//   loaddriver --db CONNECTION --password PW --verify EXPECTED [--station K]
//   loaddriver --put DIR --station K
//   loaddriver --sim PORT --db CONNECTION --password PW --drain-only DIR [--stop-before-commit]
//
// A save that finds the database unreachable is kept (in DIR with --outbox,
// else in the station's data folder) and stored later by the client's own
// drain. --data keeps the station's folder (owed notices, the patient in the
// "mask", its pending row): a station killed and started again on it goes on
// where it was, as the window does with its draft, and sends what it owes.
// --drain-only saves nothing: it stores what waits in DIR through that drain,
// as another client on the same folder would. With --stop-before-commit it
// claims the first record, notes its row as the drain does and stops right
// before the commit, waiting to be killed (a drainer that dies half-way).
// --put keeps station K's first patient in the outbox DIR, as a save that found
// the database unreachable would (--unknown-column: with a column of no mask). --verify with --station checks that station's
// patients only: EXPECTED rows, each patient once, each complete.
// --db-timeout sets the station's database deadline (seconds).
#include "control/client.h"
#include "db/connection.h"
#include "link/messages.h"
#include "link/socket.h"
#include "session/outboxdrain.h"
#include "session/patientsave.h"
#include "state/privatefile.h"
#include "util/errors.h"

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

// What was written to the simulator leaves before the link closes.
void closeLink(QTcpSocket &link)
{
    link.flush();
    while (link.bytesToWrite() > 0 && link.waitForBytesWritten(2000)) {
    }
    link.disconnectFromHost();
    if (link.state() != QAbstractSocket::UnconnectedState)
        link.waitForDisconnected(2000);
}

// The columns a mask of these fields would name: nothing else is stored.
const std::vector<std::string> columns{"NAME", "VORNAME", "GEBDATUM", "TRANSPORT", "BEMERKUNG"};

// Passes of the client's drain until nothing waits (a minute at most); a pass
// that finds another process draining the folder waits for it.
int drainOnly(db::Connection &c, state::Outbox &outbox,
              const std::function<void(const std::string &)> &notify)
{
    int stored = 0, passes = 0, busy = 0, errors = 0;
    QElapsedTimer clock;
    clock.start();
    while (outbox.count() > 0 && clock.elapsed() < 60000) {
        const patient::DrainReport r = patient::drainoutbox(c, outbox, columns, notify);
        ++passes;
        stored += r.stored;
        busy += r.busy ? 1 : 0;
        for (const std::string &aside : r.setAside) {
            ++errors;
            std::printf("error %s\n", aside.c_str());
        }
        if (!r.failedFile.isEmpty()) {
            ++errors;
            std::printf("error %s\n", r.failure.c_str());
        }
        QCoreApplication::processEvents();
        if (r.busy || r.unreachable || !r.failedFile.isEmpty())
            QThread::msleep(50);
    }
    std::printf("drained stored %d passes %d busy %d left %d errors %d ms %lld\n", stored, passes,
                busy, outbox.count(), errors, clock.elapsed());
    return errors || outbox.count() > 0 ? 1 : 0;
}

// What a drainer leaves when it dies between claiming a record and its commit:
// the folder's lock, the claim, the row noted, an insert not committed.
int stopBeforeCommit(db::Connection &c, state::Outbox &outbox)
{
    const auto lock = patient::lockoutbox(outbox);
    const QString file =
        lock && !outbox.files().isEmpty() ? outbox.claim(outbox.files().first()) : QString();
    const patient::Kept k =
        file.isEmpty() ? patient::Kept{} : patient::readkept(file, columns);
    if (!k.record) {
        std::printf("error nothing to claim\n");
        return 1;
    }
    const state::WaitingRecord waiting = k.waiting;
    patient::Record record = *k.record;
    patient::save(c, record, [&](const patient::PendingRow &row) {
        outbox.update(file, patient::noted(waiting, row));
        std::printf("stopped before commit %s\n", qPrintable(QFileInfo(file).fileName()));
        std::fflush(stdout);
        for (;;)
            QThread::sleep(3600);
    });
    return 1;
}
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

// Station K's first patient, kept in the outbox as a save that found the
// database unreachable keeps it.
int put(const QString &outboxDir, const std::string &k, bool unknownColumn)
{
    state::WaitingRecord r;
    r.deploymentNumber = deployments[0];
    r.savedAt = "2026-12-16T12:00:00";
    for (const control::MaskValue &v : patientOf(k, 0))
        r.values.push_back({v.column, v.value});
    // A column the mask does not have: the drain sets such a record aside.
    if (unknownColumn)
        r.values.push_back({"NICHTDA", "x"});
    try {
        std::printf("kept %s\n", qPrintable(state::Outbox(outboxDir).add(r)));
    } catch (const std::exception &e) {
        std::printf("error %s\n", e.what());
        return 1;
    }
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

// The station's draft: the number of the next patient, and whether that one is
// typed into the "mask" already. It survives a kill, as the window's draft does.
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

int station(quint16 simPort, const std::string &cs, const std::string &password, int n, const std::string &k,
            const QString &outboxDir, const QString &dataDir, int dbTimeout)
{
    // The event log's lines of every save would drown the station's own.
    QLoggingCategory::setFilterRules(QStringLiteral("rozuzerodavazavo.*.debug=false\nrozuzerodavazavo.*.info=false"));
    QTemporaryDir scratch;
    const QDir data(dataDir.isEmpty() ? scratch.path() : dataDir);
    QDir().mkpath(data.path());
    // The link comes back by itself, as a workstation's would.
    const QString ini = data.filePath(QStringLiteral("patienten.ini"));
    state::writeprivate(ini, "[Server]\nReconnect=1\n" +
                                 (dbTimeout > 0 ? "[Database]\nTimeout=" + QByteArray::number(dbTimeout) + "\n"
                                                : QByteArray()));
    const QString progressFile = data.filePath(QStringLiteral("station.progress"));
    const bool resumed = QFile::exists(progressFile);
    Progress progress = readProgress(progressFile);
    int &next = progress.next;

    StationView view;
    control::Client client({ini, {}, data.path(), outboxDir}, view, [] { return columns; });
    auto fill = [&](int i) { view.typed = patientOf(k, i); };
    // Typing writes the draft; forgetting it (stored, kept or refused) moves on
    // to the next patient, once: a draft that is gone already is not forgotten again.
    auto type = [&](int i) {
        fill(i);
        progress = {i, true};
        writeProgress(progressFile, progress);
    };
    view.done = [&] {
        if (!progress.typed)
            return;
        progress = {progress.next + 1, false};
        writeProgress(progressFile, progress);
    };
    // Where the window's draft brings the typed patient back, the station's does:
    // a row whose commit's answer never came is completed, never added twice; a
    // patient stored before the kill only has its notice owed.
    if (resumed && next < n && progress.typed)
        fill(next);
    if (resumed)
        client.desk.restorePending(progress.typed);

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
        return 1;
    }
    client.connectDatabase();
    if (!waitUntil(view, [&] { return active; }, 20000)) {
        std::printf("error the database did not open\n");
        return 1;
    }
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
            // Refused: the patient stays in the mask; it is not typed again.
            view.typed.clear();
            view.done();
        }
    }
    // What is still kept goes in once the database is back (two minutes at most).
    waitUntil(view, [&] {
        if (client.desk.waiting() > 0 && !client.database.busy())
            client.desk.drain();
        return client.desk.waiting() == 0;
    }, 120000, 100); // each look lists the outbox folder, which other stations may share
    if (client.desk.waiting() > 0) {
        ++view.errors;
        std::printf("error %d records still in the outbox\n", client.desk.waiting());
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
    QCommandLineParser p;
    const QCommandLineOption sim(QStringLiteral("sim"), QStringLiteral("Simulator port on 127.0.0.1."), QStringLiteral("PORT"));
    const QCommandLineOption dbo(QStringLiteral("db"), QStringLiteral("Database connection string."), QStringLiteral("CS"));
    const QCommandLineOption pw(QStringLiteral("password"), QStringLiteral("SYSDBA password."), QStringLiteral("PW"));
    const QCommandLineOption saves(QStringLiteral("saves"), QStringLiteral("Saves to make."), QStringLiteral("N"));
    const QCommandLineOption station(QStringLiteral("station"), QStringLiteral("This workstation's number."), QStringLiteral("K"));
    const QCommandLineOption check(QStringLiteral("verify"), QStringLiteral("Check the table holds EXPECTED complete rows."), QStringLiteral("EXPECTED"));
    const QCommandLineOption outboxDir(QStringLiteral("outbox"), QStringLiteral("Keep unreachable saves here and store them later."), QStringLiteral("DIR"));
    const QCommandLineOption drainDir(QStringLiteral("drain-only"), QStringLiteral("Only store what waits in the outbox DIR."), QStringLiteral("DIR"));
    const QCommandLineOption stop(QStringLiteral("stop-before-commit"), QStringLiteral("With --drain-only: stop before the first commit, until killed."));
    const QCommandLineOption startWhen(QStringLiteral("start-when"), QStringLiteral("With --drain-only: say \"ready\", then start once FILE exists (drainers that start together)."), QStringLiteral("FILE"));
    const QCommandLineOption dataDir(QStringLiteral("data"), QStringLiteral("The station's own folder (owed notices, the patient in hand), kept for a restart."), QStringLiteral("DIR"));
    const QCommandLineOption putDir(QStringLiteral("put"), QStringLiteral("Keep station K's first patient in the outbox DIR."), QStringLiteral("DIR"));
    const QCommandLineOption dbTimeout(QStringLiteral("db-timeout"), QStringLiteral("The station's database deadline in seconds."), QStringLiteral("S"));
    const QCommandLineOption unknown(QStringLiteral("unknown-column"), QStringLiteral("With --put: the record names a column the mask does not have."));
    p.addOptions({sim, dbo, pw, saves, station, check, outboxDir, drainDir, stop, startWhen, dataDir, putDir, dbTimeout, unknown});
    p.process(app);
    if (p.isSet(putDir))
        return put(p.value(putDir), p.value(station).toStdString(), p.isSet(unknown));
    if (p.isSet(saves) && !p.isSet(check) && !p.isSet(drainDir))
        return ::station(p.value(sim).toUShort(), p.value(dbo).toStdString(), p.value(pw).toStdString(),
                         p.value(saves).toInt(), p.value(station).toStdString(), p.value(outboxDir),
                         p.value(dataDir), p.value(dbTimeout).toInt());

    db::Connection c;
    try {
        open(c, p.value(dbo).toStdString(), p.value(pw).toStdString());
        if (p.isSet(check))
            return p.isSet(station) ? verifyStation(c, p.value(station).toStdString(), p.value(check).toLong())
                                    : verify(c, p.value(check).toLong());
        std::printf("attached\n");
        std::fflush(stdout);
    } catch (const std::exception &e) {
        std::printf("error %s\n", e.what());
        return 1;
    }

    QTcpSocket link;
    srvlink::FrameCutter cutter;
    QObject::connect(&link, &QTcpSocket::readyRead, &app, [&] {
        srvlink::readframes(&link, cutter, [](std::string_view, const std::vector<std::string> &) {});
    });
    link.connectToHost(QStringLiteral("127.0.0.1"), p.value(sim).toUShort());
    if (!link.waitForConnected(5000)) {
        std::printf("error cannot reach the simulator\n");
        return 1;
    }
    if (p.isSet(drainDir)) {
        state::Outbox outbox(p.value(drainDir));
        if (p.isSet(stop))
            return stopBeforeCommit(c, outbox);
        if (p.isSet(startWhen)) {
            std::printf("ready\n");
            std::fflush(stdout);
            for (int waited = 0; !QFile::exists(p.value(startWhen)) && waited < 60000; waited += 2)
                QThread::msleep(2);
        }
        const int status = drainOnly(c, outbox, [&](const std::string &number) {
            // On its way at once: a drainer killed later loses no notice of a stored record.
            srvlink::sendframe(&link, srvlink::patientNotice(number));
            link.flush();
        });
        closeLink(link);
        return status;
    }
    std::printf("error nothing to do (--saves, --verify or --drain-only)\n");
    return 1;
}
