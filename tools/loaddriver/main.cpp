// A workstation without a window, for load runs: the client's own save path and
// link code saving patient after patient and notifying the QAV server of each.
//
//   loaddriver --sim PORT --db CONNECTION --password PW --saves N --station K [--outbox DIR]
//   loaddriver --db CONNECTION --password PW --verify EXPECTED
//   loaddriver --sim PORT --db CONNECTION --password PW --drain-only DIR [--stop-before-commit]
//
// With --outbox, a save that finds the database unreachable is kept in DIR, as
// the window's "Ja" does, and stored later by the client's own outbox drain.
// --drain-only saves nothing: it stores what waits in DIR through that drain,
// as another client on the same folder would. With --stop-before-commit it
// claims the first record, notes its row as the drain does and stops right
// before the commit, waiting to be killed (a drainer that dies half-way).
#include "session/outboxdrain.h"
#include "session/patientsave.h"
#include "db/connection.h"
#include "link/messages.h"
#include "link/socket.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>
#include <unistd.h>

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
        file.isEmpty() ? patient::Kept{} : patient::readkept(outbox, file, columns);
    if (!k.record) {
        std::printf("error nothing to claim\n");
        return 1;
    }
    const state::WaitingRecord waiting = *outbox.read(file);
    patient::Record record = *k.record;
    patient::save(c, record, [&](const patient::PendingRow &row) {
        outbox.update(file, patient::noted(waiting, row));
        std::printf("stopped before commit %s\n", qPrintable(QFileInfo(file).fileName()));
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    return 1;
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
    p.addOptions({sim, dbo, pw, saves, station, check, outboxDir, drainDir, stop, startWhen});
    p.process(app);

    db::Connection c;
    try {
        open(c, p.value(dbo).toStdString(), p.value(pw).toStdString());
        if (p.isSet(check))
            return verify(c, p.value(check).toLong());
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
    static const char *deployments[] = {"2026-1201", "2026-1202", "2026-1203", "2026-1204"};
    const int n = p.value(saves).toInt();
    const std::string k = p.value(station).toStdString();
    int errors = 0, kept = 0;
    std::optional<state::Outbox> outbox;
    if (p.isSet(outboxDir))
        outbox.emplace(p.value(outboxDir));
    auto notify = [&](const std::string &number) { srvlink::sendframe(&link, srvlink::patientNotice(number)); };
    auto drain = [&] {
        const patient::DrainReport r = patient::drainoutbox(c, *outbox, columns, notify);
        if (!r.failedFile.isEmpty()) {
            ++errors;
            std::printf("error %s\n", r.failure.c_str());
        }
        for (const std::string &aside : r.setAside) {
            ++errors;
            std::printf("error %s\n", aside.c_str());
        }
        return r;
    };
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < n; ++i) {
        const std::string number = deployments[i % 4];
        patient::Record record{number,
                               {{"NAME", "Last" + k + "-" + std::to_string(i)},
                                {"VORNAME", "Station " + k},
                                {"GEBDATUM", "01.01.1980"},
                                {"TRANSPORT", "1"},
                                {"BEMERKUNG", "O'Brien; \"quoted\" -- not SQL"}},
                               {},
                               {}};
        try {
            patient::save(c, record);
            notify(number);
            if (outbox && outbox->count() > 0)
                drain();
        } catch (const db::Error &e) {
            if (outbox && e.attachmentLost()) {
                // Bound to the database it was meant for, as the client binds it.
                state::WaitingRecord w{number, "load", record.values, c.identity().connection, c.identity().created,
                                       {}, {}, {}};
                outbox->add(record.pending.empty() ? w : patient::noted(w, record.pending));
                ++kept;
            } else {
                ++errors;
                std::printf("error %s\n", e.what());
            }
        } catch (const std::exception &e) {
            ++errors;
            std::printf("error %s\n", e.what());
        }
        QCoreApplication::processEvents();
    }
    // What is still kept goes in once the database is back (a minute at most).
    for (int wait = 0; outbox && outbox->count() > 0 && wait < 120; ++wait) {
        if (drain().unreachable || outbox->count() > 0)
            QThread::msleep(500);
        QCoreApplication::processEvents();
    }
    if (outbox && outbox->count() > 0) {
        ++errors;
        std::printf("error %d records still in the outbox\n", outbox->count());
    }
    closeLink(link);
    std::printf("station %s saves %d kept %d errors %d ms %lld\n", k.c_str(), n, kept, errors, clock.elapsed());
    return errors ? 1 : 0;
}
