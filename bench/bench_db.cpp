// Database figures: one patient save, and rereading a long deployment list,
// each against bare fbclient calls on the same database in the same run.
#include "app/mainwindow.h"
#include "control/client.h"
#include "barefb.h"
#include "benchutil.h"
#include "loopwatch.h"
#include "ownfolders.h"
#include "db/fbapi.h"
#include "demodb.h"
#include "log/eventlog.h"
#include "log/events.h"
#include "session/databasesession.h"
#include "session/patientsave.h"
#include "state/journal.h"
#include "state/sqlite.h"
#include "faultvfs.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {
using bench::Bare;
using bench::check;
using bench::Status;
using bench::Vars;

// Values and columns belong together by index, and the loops over them count to eight, so a change
// to one needs the same change to the other and to the loops. The escape ends before the "l",
// which is no hex digit, so the umlaut is a single byte.
const char *values[] = {"M\xFCller", "Anna", "13.03.1990", "weiblich", "SK II - gelb", "1",
                        "Platzwunde Stirn\r\nPrellung Schulter", "ansprechbar, orientiert"};
const char *columns[] = {"NAME", "VORNAME", "GEBDATUM", "GESCHLECHT", "SICHTUNG", "TRANSPORT",
                         "VERLETZUNGEN", "BEMERKUNG"};

patient::Record record(int i)
{
    patient::Record r{.deploymentNumber = "2026-1201"};
    for (int c = 0; c < 8; ++c)
        r.values.push_back({columns[c], std::string(values[c]) + (c == 0 ? std::to_string(i) : "")});
    return r;
}

using bench::median;

void saves(const std::string &label, const std::string &host, const std::string &path,
           const std::string &password)
{
    // An empty host gives the plain path, which attaches without naming a server; otherwise the
    // string is host:path. The session's connection gets the two parts separately, the bare one
    // gets this string.
    const std::string cs = host.empty() ? path : host + ":" + path;
    const int n = 2000;
    // Both write into the same table at the same time, save for save, so that
    // they meet the same table size and the same machine load.
    std::vector<double> ours, bare;
    db::Connection c;
    c.setHostName(host);
    c.setDatabase(path);
    c.setUser("SYSDBA");
    c.setPassword(password);
    c.connect();
    // Declared after c and before the statements, so its transaction is already open when they are
    // prepared and it detaches before c goes away.
    Bare b(cs, password);
    Vars out(1);
    isc_stmt_handle ins = b.prepare("INSERT INTO PATIENTEN (EINSATZNUMMER) VALUES (?) RETURNING ID", out.da());
    // Replaces the described type of ID, so that fbclient converts the number to text. The low bit
    // again allows for a null indicator.
    out.da()->sqlvar[0].sqltype = SQL_VARYING | 1;
    out.da()->sqlvar[0].sqllen = 32;
    std::string upd = "UPDATE PATIENTEN SET ";
    for (int col = 0; col < 8; ++col)
        upd += std::string(columns[col]) + "=?,";
    // The loop leaves a comma after the last column; overwriting it with a space turns
    // "BEMERKUNG=?," into "BEMERKUNG=? " and WHERE can follow.
    upd.back() = ' ';
    upd += "WHERE ID = ?";
    isc_stmt_handle up = b.prepare(upd.c_str(), nullptr);
    // Nine parameters for the update: indexes 0 to 7 are the columns in order, index 8 is the ID
    // in the WHERE clause.
    Vars inIns(1), inUpd(9);
    Status st{};
    for (int i = 0; i < n; ++i) {
        patient::Record r = record(i);
        ours.push_back(bench::medianMs(1, [&] { patient::save(c, r); }));
        bare.push_back(bench::medianMs(1, [&] {
            inIns.setText(0, "2026-1201");
            // Takes both an input and an output area, because RETURNING hands back its single row
            // with the execute itself, without a cursor or a fetch.
            b.api.dsql_execute2(st, &b.tr, &ins, SQL_DIALECT_V6, inIns.da(), out.da());
            check(st);
            // A VARYING value starts with a two-byte length, followed by that many characters and
            // no terminator. An ID of 4711 arrives as the length 4 and the bytes "4711". memcpy
            // avoids reading a short through a char buffer.
            short len;
            std::memcpy(&len, out.bufs[0].data(), 2);
            const std::string id(out.bufs[0].data() + 2, size_t(len));
            for (short col = 0; col < 8; ++col)
                inUpd.setText(col, std::string(values[col]) + (col == 0 ? std::to_string(i) : ""));
            inUpd.setText(8, id);
            b.api.dsql_execute(st, &b.tr, &up, SQL_DIALECT_V6, inUpd.da());
            check(st);
            // Makes the save durable like a commit but keeps the transaction handle usable, so the
            // next round needs no new start and the prepared statements go on working.
            b.api.commit_retaining(st, &b.tr);
            check(st);
        }));
    }
    b.api.dsql_free_statement(st, &ins, DSQL_drop);
    b.api.dsql_free_statement(st, &up, DSQL_drop);
    bench::row("one patient save, " + label, ours, "bare fbclient", bare, 1.2);
    // The first 50 saves are left out as warm-up, so this covers rounds 50 to 149 and the other
    // slice rounds 1900 to 1999, a hundred each. The slices need n to be at least 150. The bare
    // slices below use the same bounds, which shows how much of any slowdown comes from the
    // database itself.
    const std::vector<double> first(ours.begin() + 50, ours.begin() + 150);
    const std::vector<double> last(ours.end() - 100, ours.end());
    bench::row("save near the 2000th vs near the 100th, " + label, median(last), "100th", median(first), 1.2);
    const std::vector<double> bareFirst(bare.begin() + 50, bare.begin() + 150);
    const std::vector<double> bareLast(bare.end() - 100, bare.end());
    bench::row("(reference) bare save near the 2000th vs near the 100th, " + label, median(bareLast),
               "100th", median(bareFirst), 1.2);
}

void refresh(const std::string &path)
{
    {
        // The block closes this connection before the window opens its own on the same file.
        db::Connection c;
        c.setDatabase(path);
        c.setUser("SYSDBA");
        c.connect();
        // The three columns have to exist before the next statement, which names them, can be
        // compiled.
        c.execute("ALTER TABLE PATEINGABE ADD LEITER VARCHAR(60), ADD TELEFON VARCHAR(30), ADD KATEGORIE INTEGER");
        // Inserts B-0 to B-8999 inside the server in one call, all active; KATEGORIE runs through
        // 0 to 4.
        c.execute("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 9000) DO BEGIN "
                  "INSERT INTO PATEINGABE (EINSATZNUMMER, BESCHREIBUNG, AKTIV, ORT, LEITER, TELEFON, KATEGORIE) "
                  "VALUES ('B-' || :i, 'Einsatz Nummer ' || :i || ' im Landkreis', 1, 'Ort ' || :i, "
                  "'Leiter ' || :i, '0171-' || :i, MOD(:i, 5)); i = i + 1; END END");
        // Switches off the rows the demo database came with, so exactly the 9000 new ones are
        // listed. The bare fetch below checks for that number.
        c.execute("UPDATE PATEINGABE SET AKTIV = 0 WHERE EINSATZNUMMER NOT STARTING WITH 'B-'");
    }
    QTemporaryDir appDir;
    // Creates the mask file empty before the window is given the folder; the temporary QFile
    // closes it at the end of the statement.
    QFile(appDir.filePath(QStringLiteral("maske.txt"))).open(QIODevice::WriteOnly);
    Tmain w(appDir.path());
    w.show();
    w.client().setDatabasePath(path);
    w.client().setDatabaseUser("SYSDBA");
    w.client().connectDatabase();
    // The list is read on the database worker; the window waits for nothing.
    auto settle = [&w] {
        // Runs the event loop until nothing is queued or opening and the list is active. The pass
        // after the loop delivers what the last step may still have posted to the window, so a
        // timed refresh includes it.
        while (w.client().database.busy() || w.client().database.opening() || !w.client().database.edb.active())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
    };
    settle();
    // Selects a row in the middle of the 9000, so that each refresh has a selection to find again;
    // the check after the timing expects row 4500 still to be current.
    w.DBGrid1->setCurrentIndex(w.DBGrid1->model()->index(4500, 0));
    Bare b(path, "");
    auto ours = [&] {
        return bench::timeMs([&] {
            // Only starts the read; the settle after it is what makes the measured time run to the
            // finished list.
            w.client().database.refresh(session::DatabaseSession::Refresh::Timer);
            settle();
        });
    };
    auto bareFetch = [&] {
        return bench::timeMs([&] {
            // The area holds eight columns, so the table may not have more than that. Each value
            // is asked for as text of at most 250 bytes, which with the two length bytes makes 252
            // and fits the 300-byte buffer.
            Vars out(8);
            // Preparing and dropping are inside the timed run here, unlike in the save comparison,
            // where the statements are prepared once before the loop.
            isc_stmt_handle h = b.prepare("SELECT * FROM PATEINGABE WHERE AKTIV=1", out.da());
            for (short i = 0; i < out.da()->sqld; ++i) {
                out.da()->sqlvar[i].sqltype = SQL_VARYING | 1;
                out.da()->sqlvar[i].sqllen = 250;
            }
            Status st{};
            b.api.dsql_execute(st, &b.tr, &h, SQL_DIALECT_V6, nullptr);
            check(st);
            int rows = 0;
            // Zero means a row was delivered; the end of the cursor and an error both give
            // something else and end the loop. A fetch cut short shows up in the row count below.
            while (b.api.dsql_fetch(st, &h, SQL_DIALECT_V6, out.da()) == 0)
                ++rows;
            b.api.dsql_free_statement(st, &h, DSQL_drop);
            if (rows != 9000)
                std::fprintf(stderr, "bare fetch saw %d rows\n", rows);
        });
    };
    ours();
    bareFetch(); // warm-up
    std::vector<double> oursT, bareT;
    bench::pairsUntilClear(oursT, bareT, ours, bareFetch, 15, 90, 1.5);
    if (w.client().database.edb.currentRow() != 4500)
        std::fprintf(stderr, "the selection was not kept\n");
    bench::row("refresh of 9000 listed deployments keeping the selection", oursT, "bare fetch", bareT, 1.5);
}

// The event log's share of a save: the window's save (on the database worker,
// answered on the window's thread) with the log at info level, writing its
// lines to the file and to standard error, against the same with the
// client's categories off; turn by turn, into the same table.
void loggedSaves(const std::string &path)
{
    QTemporaryDir logDir;
    eventlog::Options o;
    // The log goes into a temporary folder declared before the session, so the folder outlives
    // both the session and the log, which is uninstalled before the function returns.
    o.folder = logDir.path();
    eventlog::install(o);
    session::DatabaseSession s;
    s.setDatabase(path);
    s.setUser("SYSDBA");
    s.open();
    while (!s.connected() || s.opening() || s.busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    auto saveOnce = [&s](int i) {
        // The callback writes to this local by reference. That holds because the function does not
        // return before the callback has run, which also means that a callback that never came
        // would hang the loop.
        bool done = false;
        QElapsedTimer clock;
        clock.start();
        s.save(record(i), [&done](const session::SaveResult &r) {
            if (r.failure != session::Failure::None)
                std::fprintf(stderr, "save failed: %s\n", r.message.c_str());
            done = true;
        });
        // Polls without sleeping between passes, so the time taken is not lengthened by waking up.
        // Both kinds of save are waited for in the same way.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return double(clock.nsecsElapsed()) / 1e6;
    };
    std::vector<double> on, off;
    auto quietSave = [&](int i) {
        // The rules are switched before saveOnce starts its clock, so the switch itself is not
        // part of the figure. The empty rules in loggedSave lift this filter again.
        QLoggingCategory::setFilterRules(QStringLiteral("rozuzerodavazavo.*=false"));
        return saveOnce(i);
    };
    auto loggedSave = [&](int i) {
        QLoggingCategory::setFilterRules(QString());
        return saveOnce(i);
    };
    for (int i = 0; i < 1000; ++i) {
        // Which goes first changes every round: the second of two saves in a row
        // is not favoured.
        double quiet, logged;
        if (i % 2) {
            // The numbers never repeat: round 3 saves 6 quietly and then 7 logged, round 4 saves 8
            // logged and then 9 quietly. The first 20 rounds are dropped, leaving 980 pairs.
            quiet = quietSave(2 * i);
            logged = loggedSave(2 * i + 1);
        } else {
            logged = loggedSave(2 * i);
            quiet = quietSave(2 * i + 1);
        }
        if (i >= 20) { // warm-up
            off.push_back(quiet);
            on.push_back(logged);
        }
    }
    // The line itself, written to the file (flushed) and to standard error, against
    // the save it reports: what the log adds to each save whatever the load.
    std::vector<double> line;
    // The loop above ends with i = 999, an odd round, so loggedSave ran last and the filter is
    // empty here. An odd number of rounds would end on a quiet save and leave the categories off
    // for this measurement.
    for (int round = 0; round < 50; ++round)
        line.push_back(bench::medianMs(1, [] {
                           // A hundred lines per sample lift the time well above the clock's
                           // resolution; dividing by 100 gives milliseconds per line.
                           for (int i = 0; i < 100; ++i)
                               eventlog::saved("2026-1201", "4711", eventlog::clock());
                       }) /
                       100);
    eventlog::uninstall();
    bench::row("one patient save through the window's session, event log at info (file + stderr)", on,
               "categories off", off, 1.05);
    bench::row("the log line of one save (file + stderr), against the save", median(line), "save, categories off",
               median(off), 0.05);
}

// The window's responsiveness while the database works: the longest pause of
// the window's event loop (a 1 ms timer's ticks) during 200 saves and during a
// save whose worker hears nothing from the database until the deadline, each
// against the same window left idle; and one save through the worker against
// the same save called directly on the window's thread.
using bench::LoopWatch;

// Judges the milliseconds alone against the goal; the ratio to the floor is printed only for
// information. With 12 ms against an idle 2 ms and a goal of 50, the row shows 6.00 and "met".
// Flushing keeps finished rows visible if a later step exits.
void absoluteRow(const std::string &figure, double ours, const std::string &floorName, double floor, double goalMs)
{
    std::printf("| %s | %.3f ms | %s %.3f ms | %.2f | <= %.0f ms | %s |\n", figure.c_str(), ours, floorName.c_str(),
                floor, ours / floor, goalMs, ours <= goalMs ? "met" : "MISSED");
    std::fflush(stdout);
}

void responsiveness(const std::string &path)
{
    QLoggingCategory::setFilterRules(QStringLiteral("rozuzerodavazavo.*=false"));
    session::DatabaseSession s;
    s.setDatabase(path);
    s.setUser("SYSDBA");
    // The shortest deadline the session allows keeps the unanswered save below as brief as
    // possible.
    s.setTimeout(session::DatabaseSession::minTimeout);
    s.open();
    while (!s.connected() || s.opening() || s.busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Waits in the event loop as the window does: blocked in processEvents until
    // something arrives, never spinning.
    auto saveOnce = [&s](int i) {
        bool done = false;
        patient::Record r = record(i);
        QElapsedTimer clock;
        clock.start();
        // The result is ignored on purpose, since the unanswered save is expected to fail: a
        // failure ends the wait just as a success does.
        s.save(std::move(r), [&done](const session::SaveResult &) { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return double(clock.nsecsElapsed()) / 1e6;
    };
    auto idleFor = [](int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };

    double idle = 0;
    {
        // The block ends the watch with its phase, so no second timer ticks during the next one
        // and each phase starts with a longest gap of zero.
        LoopWatch watch;
        idleFor(3000);
        idle = watch.longestMs();
    }
    double during200 = 0;
    {
        LoopWatch watch;
        for (int i = 0; i < 200; ++i)
            saveOnce(i);
        during200 = watch.longestMs();
    }
    double duringSilent = 0, silentTook = 0;
    {
        // The hook sleeps on the worker until this thread clears the flag, hence the atomic. Run
        // on the window's thread, it would never return, because the line that clears the flag
        // comes after the save.
        std::atomic<bool> silent{true};
        s.setBeforeStatement([&silent](std::string_view) {
            while (silent)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        LoopWatch watch;
        // Returns once the session gives the save up at its deadline, with the worker still held
        // in the hook. The pause is read before the worker is released, so it covers the wait
        // alone.
        silentTook = saveOnce(100000);
        duringSilent = watch.longestMs();
        silent = false;
        s.setBeforeStatement({});
    }
    absoluteRow("longest pause of the window's event loop during 200 saves", during200, "idle window", idle, 50);
    absoluteRow("longest pause of the window's event loop during a save the database never answers (given up after " +
                    std::to_string(int(silentTook)) + " ms)",
                duringSilent, "idle window", idle, 50);

    // The worker's share: the session's save against patient::save on the window's
    // thread, turn by turn, into the same table.
    db::Connection direct;
    direct.setDatabase(path);
    direct.setUser("SYSDBA");
    direct.connect();
    // The abandoned save may leave the session busy or reopening. Waiting here keeps that out of
    // the pairs that follow.
    while (s.busy() || s.opening() || !s.connected())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::vector<double> worker, called;
    // The counter only grows, so no two records share a number whichever way goes first: starting
    // at 200000, the worker saves 200002, this thread 200003, then the worker 200005.
    int n = 200000;
    auto throughWorker = [&] { return saveOnce(n += 2); };
    auto onThisThread = [&] {
        // The record is built outside the clock, as saveOnce does, so only the save itself is
        // compared.
        patient::Record r = record(++n);
        return bench::timeMs([&] { patient::save(direct, r); });
    };
    for (int i = 0; i < 20; ++i) { // warm-up
        throughWorker();
        onThisThread();
    }
    bench::pairsUntilClear(worker, called, throughWorker, onThisThread, 1000, 6000, 1.05);
    bench::row("one patient save through the database worker", worker, "called on the window's thread", called, 1.05);
    QLoggingCategory::setFilterRules(QString());
}

// A save through the client core (the desk: its checks, the journal's press,
// the row noted durably before the commit, stored, the notice owed) against
// the floor the journal may cost at most 15 % over: the bare fbclient save (the
// same statements, prepared once) and one fsync of a small file, in turns.
class BenchView : public control::View {
public:
    // A failed save would otherwise be timed unnoticed, so errors go to standard error. The
    // remaining calls do nothing, and every question is answered with no.
    void showError(std::string_view m) override { std::fprintf(stderr, "core save: %s\n", std::string(m).c_str()); }
    bool ask(std::string_view, bool) override { return false; }
    void confirm(std::string_view) override {}
    void note(std::string_view) override {}
    // Hands out a copy of what throughCore has put into values, so that has to be filled before
    // the desk is asked to save.
    std::vector<control::MaskValue> maskValues() override { return values; }
    void clearMask() override {}
    void forgetDraft() override {}
    void freeze(bool) override {}
    void showWaiting(int) override {}
    std::vector<control::MaskValue> values;
};

// The journal of a long incident: `done` patients stored and sent, kept a
// week for support, as the journal's own file holds them.
void fillWithDone(const QString &dataDir, int done)
{
    QDir().mkpath(dataDir);
    {
        state::Journal created(state::Journal::fileIn(dataDir)); // its layout, made as the client makes it
    }
    sqlite::Database d(state::Journal::fileIn(dataDir).toStdString(), sqlite::Database::Mode::ReadWrite);
    sqlite::Transaction tx(d);
    sqlite::Statement s(d, "INSERT INTO patient (stage, deployment, saved_at, row_id, notice_order, changed_ms) "
                           "VALUES ('done', '2026-1201', 'then', ?, ?, ?)");
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 1; i <= done; ++i)
        s.bind(1, std::to_string(i)).bind(2, std::int64_t(i)).bind(3, now).run();
    tx.commit();
}

struct CoreClient {
    explicit CoreClient(const QString &dir, const std::string &path)
        : client({QDir(dir).filePath(QStringLiteral("patienten.ini")), {}, QDir(dir).filePath(QStringLiteral("data"))},
                 view, [] { return std::vector<std::string>(std::begin(columns), std::end(columns)); })
    {
        client.setDatabasePath(path);
        client.setDatabaseUser("SYSDBA");
        client.connectDatabase();
        while (!client.database.edb.active() || client.database.busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    double save(int n)
    {
        const patient::Record r = record(n);
        view.values.clear();
        for (const auto &v : r.values)
            view.values.push_back({v.column, v.column, v.value});
        const double ms = bench::timeMs([&] {
            client.desk.save();
            while (client.desk.saving())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
        // Its notice arrives, as a link that is up acknowledges it (not timed:
        // it follows the confirmation); no owed notices pile up to their bound.
        std::vector<std::int64_t> arrived;
        for (const state::Notice &notice : client.journal.claimNotices())
            arrived.push_back(notice.patient);
        client.journal.noticesLeft(arrived);
        return ms;
    }
    BenchView view;
    control::Client client;
};

void coreSaves(const std::string &path)
{
    QLoggingCategory::setFilterRules(QStringLiteral("rozuzerodavazavo.*=false"));
    QTemporaryDir dir, longIncident;
    fillWithDone(QDir(longIncident.path()).filePath(QStringLiteral("data")), 20000);
    CoreClient fresh(dir.path(), path);
    CoreClient full(longIncident.path(), path);
    Bare b(path, "");
    Vars out(1);
    isc_stmt_handle ins = b.prepare("INSERT INTO PATIENTEN (EINSATZNUMMER) VALUES (?) RETURNING ID", out.da());
    out.da()->sqlvar[0].sqltype = SQL_VARYING | 1;
    out.da()->sqlvar[0].sqllen = 32;
    std::string upd = "UPDATE PATIENTEN SET ";
    for (int col = 0; col < 8; ++col)
        upd += std::string(columns[col]) + "=?,";
    upd.back() = ' ';
    upd += "WHERE ID = ?";
    isc_stmt_handle up = b.prepare(upd.c_str(), nullptr);
    Vars inIns(1), inUpd(9);
    Status st{};
    QFile small(dir.filePath(QStringLiteral("floor.note")));
    small.open(QIODevice::WriteOnly);
    const QByteArray note(200, 'n');
    int n = 300000;
    auto floor = [&] {
        const int i = ++n;
        return bench::timeMs([&] {
            inIns.setText(0, "2026-1201");
            b.api.dsql_execute2(st, &b.tr, &ins, SQL_DIALECT_V6, inIns.da(), out.da());
            check(st);
            short len;
            std::memcpy(&len, out.bufs[0].data(), 2);
            const std::string id(out.bufs[0].data() + 2, size_t(len));
            for (short col = 0; col < 8; ++col)
                inUpd.setText(col, std::string(values[col]) + (col == 0 ? std::to_string(i) : ""));
            inUpd.setText(8, id);
            b.api.dsql_execute(st, &b.tr, &up, SQL_DIALECT_V6, inUpd.da());
            check(st);
            // One durable local write: a small file written and synced.
            small.seek(0);
            small.write(note);
            small.flush();
            ::fsync(small.handle());
            b.api.commit_retaining(st, &b.tr);
            check(st);
        });
    };
    for (int i = 0; i < 20; ++i) { // warm-up
        fresh.save(++n);
        full.save(++n);
        floor();
    }
    std::vector<double> core, floors;
    bench::pairsUntilClear(core, floors, [&] { return fresh.save(++n); }, floor, 1000, 6000, 1.15);
    bench::row("one patient save through the client core with its journal", core,
               "bare fbclient save + one fsync of a small file", floors, 1.15);
    std::vector<double> late, early;
    bench::pairsUntilClear(late, early, [&] { return full.save(++n); }, [&] { return fresh.save(++n); }, 1000, 6000,
                           1.05);
    bench::row("the same save after 20,000 done patients in the journal", late, "the save into an empty journal", early,
               1.05);
    b.api.dsql_free_statement(st, &ins, DSQL_drop);
    b.api.dsql_free_statement(st, &up, DSQL_drop);
    QLoggingCategory::setFilterRules(QString());
}

// The syncs of one patient's way through the journal alone (counted under the
// journal by a VFS that passes everything on): the clerk's path (the note
// before the commit, "stored"), and what follows the notice's acknowledgement.
void journalSyncs()
{
    faultvfs::install();
    QTemporaryDir dir;
    state::Journal j(state::Journal::fileIn(dir.path()));
    const int saves = 500;
    int clerk = 0, after = 0;
    for (int i = 0; i < saves; ++i) {
        const int s0 = faultvfs::syncs();
        // Appended, not summed: GCC 12 at -O3 warns of an overlap in a sum of strings.
        std::string name = "P";
        name += std::to_string(i);
        state::Patient p = j.press("2026-1201", {{"NAME", name}}, {"c", "t", "n"});
        j.noteRow(p, {std::to_string(i + 1), {"5", "t"}, {{"2026-1201", p.values}}});
        j.stored(p, std::to_string(i + 1));
        const int s1 = faultvfs::syncs();
        const std::vector<state::Notice> sent = j.claimNotices();
        j.noticesLeft({sent.at(0).patient});
        const int s2 = faultvfs::syncs();
        clerk += s1 - s0;
        after += s2 - s1;
    }
    std::printf("| fsyncs per save through the journal (%d saves, checkpoints included) | clerk's path %.2f, after "
                "the acknowledgement %.2f | - | - | 1 and 1 | %s |\n",
                saves, double(clerk) / saves, double(after) / saves,
                // A checkpoint (about every 250 saves) syncs the database and the log's header as well.
                clerk <= saves * 105 / 100 && after <= saves * 105 / 100 ? "met" : "MISSED");
}

} // namespace

int main(int argc, char *argv[])
{
    bench::ownFolders();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string embedded = dir.filePath(QStringLiteral("bench.fdb")).toStdString();
    qavsim::createDemoDatabase(embedded, "SYSDBA", "");
    saves("embedded", "", embedded, "");
    loggedSaves(embedded);
    responsiveness(embedded);
    coreSaves(embedded);
    journalSyncs();

    const std::string password = qavsim::localServerPassword();
    if (!password.empty()) {
        const std::string onServer = "/tmp/roz-bench-" + std::to_string(QCoreApplication::applicationPid()) + ".fdb";
        QFile::remove(QString::fromStdString(onServer));
        try {
            qavsim::createDemoDatabase("127.0.0.1:" + onServer, "SYSDBA", password);
            saves("loopback server", "127.0.0.1", onServer, password);
        } catch (const std::exception &e) {
            std::printf("| one patient save, loopback server | not measured: %s |\n", e.what());
        }
        QFile::remove(QString::fromStdString(onServer));
    }

    const std::string listDb = dir.filePath(QStringLiteral("list.fdb")).toStdString();
    qavsim::createDemoDatabase(listDb, "SYSDBA", "");
    refresh(listDb);
    return 0;
}
