// A station of the simulation (tst_simulation): the client's own core
// (control::Client: the patient desk, the journal, the drain, the notice
// courier, the database worker) with a scripted view in place of the window.
// Its database is reached through a relay in this process that a command can
// make refuse, go silent or lose a commit's answer; SQLite writes its journal
// through a VFS that fails on command; a command arms a kill at any step point.
// It is driven line by line on standard input and says what it shows on
// standard output, so that the driver can check each run against its model.
//
//   simstation --sim PORT --db PATH --password PW --data DIR --station K --mask A|B [--db-timeout S]
//
// Commands (each ends with a line "ok"):
//   type TAG NAME VORNAME DEP   the mask holds this patient (DEP 0..3: a deployment of the list)
//   save yes|no                 "Speichern", the answer to its question ready;
//                               says "saved N", "kept N", "inmask" or "refused TEXT"
//   correct ID NAME             the stored row ID opened as a correction, NAME typed over its name;
//                               says "correcting TAG" or "refused TEXT"
//   fresh                       "Neu"
//   drain                       one pass of the drain over what waits, until it is idle
//   notices                     waits until nothing is owed to the QAV server (5 s at most)
//   db up|down|silent|lose      the database relay: serve, refuse, drop everything, lose the next commit's answer
//   link                        connects the QAV link again when it is down
//   fault full|ioerr|torn|sync AFTER TIMES, fault off    the journal's disk
//   arm STEP N                  ends the process (SIGKILL) the N-th time STEP passes from now
//   cut STEP N                  the same as a power cut: what was not synced is lost first
//   clock MS                    steps the wall clock by MS (forward or back)
//   state                       "state mask TAG|none waiting N todrain N owed N aside N owedwrites N"
//   close                       closes as the window does ("Ja" to its questions); says "owedwrites N"
// Said at any time: "confirm", "ask", "error TEXT", "note TEXT", "notice sent", "notice arrived N",
// "notice arrived 0 unwritten N" (arrived, the journal's disk refused to record it).
#include "control/client.h"
#include "faultvfs.h"
#include "tcpproxy.h"
#include "util/errors.h"
#include "util/steppoint.h"
#include "util/wallclock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {
void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

struct Field {
    const char *name, *column;
};
// Two masks: in B the field "vorname" points at another column.
const Field maskA[] = {{"name", "NAME"}, {"vorname", "VORNAME"}, {"tag", "BEMERKUNG"}};
const Field maskB[] = {{"name", "NAME"}, {"vorname", "VERLETZUNGEN"}, {"tag", "BEMERKUNG"}};
const char *const deployments[] = {"2026-1201", "2026-1202", "2026-1203", "2026-1204"};

class SimView : public control::View {
public:
    explicit SimView(bool b) : fields_(b ? maskB : maskA) {}
    void showError(std::string_view m) override
    {
        std::string t = util::errorText(m);
        for (char &c : t)
            if (c == '\n')
                c = ' ';
        say("error " + t);
    }
    bool ask(std::string_view q, bool) override
    {
        // Whether what is typed now is the patient whose row the question
        // shows (its first two values): a clerk compares; here the second one,
        // which no edit changes, says it.
        if (q.starts_with("Der Patient, der vor dem Neustart")) {
            const std::size_t from = q.find(": ", q.find("(Zeile ")), to = q.find(')', from);
            const std::string_view shown = q.substr(from + 2, to - from - 2);
            const std::string_view second = shown.substr(shown.find(", ") == std::string_view::npos ? shown.size()
                                                                                                    : shown.find(", ") + 2);
            const bool same = typed.count("vorname") && typed.at("vorname") == second;
            say(same ? "ask same -> Ja" : "ask same -> Nein");
            return same;
        }
        say("ask");
        asked = true;
        return answer;
    }
    void confirm(std::string_view) override
    {
        say("confirm");
        confirmed = true;
    }
    void note(std::string_view m) override
    {
        std::string t(m);
        for (char &c : t)
            if (c == '\n')
                c = ' ';
        say("note " + t);
    }
    std::vector<control::MaskValue> maskValues() override
    {
        std::vector<control::MaskValue> out;
        if (typed.empty())
            return out;
        for (const Field &f : fields_)
            out.push_back({f.name, f.column, typed.at(f.name)});
        return out;
    }
    void clearMask() override { typed.clear(); }
    // A correction's row (or its reload): each field takes its column's value.
    void loadValues(const util::Values &byColumn) override
    {
        for (const util::FieldValue &v : byColumn)
            for (const Field &f : fields_)
                if (v.column == f.column)
                    typed[f.name] = v.value;
    }
    void forgetDraft() override {}
    void freeze(bool) override {}
    void showWaiting(int) override {}
    std::vector<std::string> columns() const
    {
        std::vector<std::string> out;
        for (const Field &f : fields_)
            out.push_back(f.column);
        return out;
    }

    std::map<std::string, std::string> typed; // field -> value, "dep" -> its index
    bool answer = true, asked = false, confirmed = false;

private:
    const Field (&fields_)[3];
};

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Lines of standard input, read by a thread of their own.
class Input {
public:
    Input()
    {
        std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line)) {
                std::lock_guard lock(m_);
                lines_.push_back(line);
            }
            std::lock_guard lock(m_);
            ended_ = true;
        }).detach();
    }
    bool next(std::string &line)
    {
        std::lock_guard lock(m_);
        if (lines_.empty())
            return false;
        line = std::move(lines_.front());
        lines_.pop_front();
        return true;
    }
    bool ended()
    {
        std::lock_guard lock(m_);
        return ended_ && lines_.empty();
    }

private:
    std::mutex m_;
    std::deque<std::string> lines_;
    bool ended_ = false;
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    const QCommandLineOption sim(QStringLiteral("sim"), QStringLiteral("QAV simulator port"), QStringLiteral("PORT"));
    const QCommandLineOption dbPath(QStringLiteral("db"), QStringLiteral("database path on 127.0.0.1"), QStringLiteral("PATH"));
    const QCommandLineOption pw(QStringLiteral("password"), QStringLiteral("SYSDBA password"), QStringLiteral("PW"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("data folder"), QStringLiteral("DIR"));
    const QCommandLineOption station(QStringLiteral("station"), QStringLiteral("station name"), QStringLiteral("K"));
    const QCommandLineOption mask(QStringLiteral("mask"), QStringLiteral("A or B"), QStringLiteral("M"));
    const QCommandLineOption timeout(QStringLiteral("db-timeout"), QStringLiteral("seconds"), QStringLiteral("S"));
    const QCommandLineOption dbDown(QStringLiteral("db-down"), QStringLiteral("the database refuses from the start"));
    const QCommandLineOption drainOnly(QStringLiteral("drain-only"),
                                       QStringLiteral("another process on the journal: stores what waits, sends what is owed, ends"));
    p.addOptions({sim, dbPath, pw, data, station, mask, timeout, dbDown, drainOnly});
    p.process(app);
    QLoggingCategory::setFilterRules(QStringLiteral("rozuzerodavazavo.*.debug=false\nrozuzerodavazavo.*.info=false"));
    // Every write is remembered until its sync, so that a power cut can undo it.
    faultvfs::trackUnsynced(true);
    faultvfs::install();

    const QDir dir(p.value(data));
    QDir().mkpath(dir.path());
    const QString ini = dir.filePath(QStringLiteral("patienten.ini"));
    {
        QFile f(ini);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write("[Database]\nTimeout=" + (p.isSet(timeout) ? p.value(timeout).toLatin1() : QByteArray("3")) + "\n");
    }
    const bool b = p.value(mask) == QStringLiteral("B");
    SimView view(b);
    TcpProxy relay(3050);
    control::Paths paths{ini, {}, dir.path()};
    paths.station = p.value(station).toStdString();
    control::Client client(paths, view, [&view] { return view.columns(); });
    client.drainTimer->stop(); // the driver says when
    QObject::connect(&client.courier, &control::NoticeCourier::sent, &client, [] { say("notice sent"); });
    // An arrival the journal could not write yet (the disk refuses) is still
    // on its way as far as a kill or a power cut goes: it may come again, and
    // so it may when the process ends with that write still owed.
    QObject::connect(&client.courier, &control::NoticeCourier::arrived, &client, [&client](int n) {
        say(client.journal.owedWrites() > 0 ? "notice arrived 0 unwritten " + std::to_string(n)
                                            : "notice arrived " + std::to_string(n));
    });
    std::atomic<bool> loseNext = false;
    client.database.setBeforeCommit([&] {
        if (loseNext.exchange(false))
            relay.cutAfterNextAnswer();
    });

    // The draft brings the typed patient back, as the window's does; one of
    // the other mask is set aside (and its patient, if pressed, waits).
    const std::string fingerprint = b ? "sim-B" : "sim-A";
    bool restored = false;
    try {
        if (const std::optional<mask::Draft> d = client.journal.draft()) {
            if (d->fingerprint == fingerprint) {
                for (const auto &[field, value] : d->values)
                    view.typed[field] = value;
                restored = true;
            } else {
                client.journal.setDraftAside();
            }
        }
    } catch (const std::exception &e) {
        say(std::string("error ") + e.what());
    }
    client.desk.restoreMask(restored);
    say(restored ? "restored " + view.typed["tag"] + " " + view.typed["name"] + " " + view.typed["vorname"] + " " +
                       view.typed["dep"]
                 : std::string("restored none"));

    const std::string path = p.value(dbPath).toStdString();
    client.setDatabaseHost("127.0.0.1/" + std::to_string(relay.port));
    client.setDatabasePath(path);
    client.setDatabaseUser("SYSDBA");
    client.setDatabasePassword(p.value(pw).toStdString());
    bool active = false;
    QObject::connect(&client, &control::Client::active, &client, [&] { active = true; });
    const std::string simPort = p.value(sim).toStdString();
    if (p.isSet(dbDown))
        relay.setDown(true);
    client.connectServer("127.0.0.1", simPort);
    client.connectDatabase();
    waitUntil([&] { return active || (!client.database.opening() && !client.database.connected()); }, 20000);
    // A patient brought back with its row is checked first, the mask frozen.
    waitUntil([&] { return !client.desk.saving(); }, 20000);
    say(active ? "ready" : "ready without database");

    session::DeploymentList &list = client.database.edb;
    auto choose = [&](int dep) {
        for (int row = 0; row < int(list.data().rows.size()); ++row)
            if (list.textAt(row, "EINSATZNUMMER") == deployments[dep])
                list.setCurrentRow(row);
    };

    if (p.isSet(drainOnly)) {
        waitUntil([&] {
            if (!client.desk.drainer().draining() && !client.database.busy() && client.journal.toDrain() > 0 &&
                client.database.connected())
                client.desk.drain();
            return client.journal.toDrain() == 0 && !client.desk.drainer().draining();
        }, 30000);
        client.courier.sendWaiting();
        waitUntil([&] { return client.courier.count() == 0; }, 5000);
        client.finishBeforeClosing();
        say("drained");
        return 0;
    }

    Input input;
    // What the mask holds, written as the window's draft keeper writes it.
    auto writeDraft = [&] {
        mask::Draft d{fingerprint, "2026-12-17T12:00:00", {}};
        for (const auto &[field, value] : view.typed)
            d.values.emplace_back(field, value);
        try {
            client.journal.writeDraft(d);
        } catch (const std::exception &) {
            // as the window's: the previous draft stays, the next change tries again
        }
    };
    auto run = [&](const std::string &line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "type") {
            std::string tag, name, vorname;
            int dep = 0;
            in >> tag >> name >> vorname >> dep;
            view.typed = {{"tag", tag}, {"name", name}, {"vorname", vorname}, {"dep", std::to_string(dep)}};
            writeDraft();
        } else if (verb == "save") {
            std::string answer;
            in >> answer;
            view.answer = answer == "yes";
            view.asked = view.confirmed = false;
            if (view.typed.empty()) {
                say("inmask");
                return;
            }
            choose(std::stoi(view.typed["dep"]));
            bool started = false;
            try {
                started = client.desk.save();
            } catch (const std::exception &e) {
                std::string t = e.what();
                for (char &c : t)
                    if (c == '\n')
                        c = ' ';
                say("refused " + t);
                return;
            }
            if (!started) {
                say("refused not started");
                return;
            }
            waitUntil([&] { return !client.desk.saving(); }, 60000);
            // The mask emptied: stored, kept or set aside; otherwise it still holds the patient.
            const std::int64_t number = client.desk.lastPatient();
            if (view.confirmed)
                say("saved " + std::to_string(number));
            else if (view.typed.empty() && view.asked && view.answer)
                say("kept " + std::to_string(number));
            else if (view.typed.empty())
                say("aside " + std::to_string(number));
            else
                say("inmask");
        } else if (verb == "correct") {
            std::string id, name;
            in >> id >> name;
            bool read = false;
            session::PatientRows rows;
            std::string failure;
            client.database.readPatient(id, view.columns(), [&](const session::PatientRows &r, const std::string &f) {
                rows = r;
                failure = f;
                read = true;
            });
            waitUntil([&] { return read; }, 30000);
            if (!read || !failure.empty() || rows.rows.empty()) {
                say("refused " + (read ? failure : std::string("not read")));
                return;
            }
            const db::Row &row = rows.rows.front();
            util::Values loaded;
            for (std::size_t i = 1; i + 1 < rows.columns.size(); ++i)
                loaded.push_back({rows.columns[i], row[i].value_or("")});
            const std::string number = row.back().value_or("");
            try {
                client.desk.openCorrection(number, id, loaded);
            } catch (const std::exception &e) {
                say("refused " + std::string(e.what()));
                return;
            }
            if (view.typed.empty()) {
                say("refused not opened");
                return;
            }
            view.typed["name"] = name;
            view.typed["dep"] = "0";
            for (int d = 0; d < 4; ++d)
                if (number == deployments[d])
                    view.typed["dep"] = std::to_string(d);
            writeDraft();
            say("correcting " + view.typed["tag"]);
        } else if (verb == "fresh") {
            client.desk.fresh();
        } else if (verb == "drain") {
            // One pass, as the drain timer starts one.
            waitUntil([&] { return !client.database.busy(); }, 30000);
            client.desk.drain();
            waitUntil([&] { return !client.desk.drainer().draining() && !client.database.busy(); }, 30000);
        } else if (verb == "notices") {
            if (!client.link.active())
                client.connectServer("127.0.0.1", simPort);
            client.courier.sendWaiting();
            waitUntil([&] { return client.courier.count() == 0; }, 5000);
            say("owed " + std::to_string(client.courier.count()));
        } else if (verb == "db") {
            std::string how;
            in >> how;
            if (how == "up") {
                relay.setSilent(false);
                relay.setDown(false);
                // Never opened (it was down at the start): opened now, as the next account message would.
                if (!client.database.connected()) {
                    client.connectDatabase();
                    waitUntil([&] { return active; }, 15000);
                }
            } else if (how == "down") {
                relay.setDown(true);
            } else if (how == "silent") {
                relay.setSilent(true);
            } else if (how == "lose") {
                loseNext = true;
            }
        } else if (verb == "link") {
            if (!client.link.active())
                client.connectServer("127.0.0.1", simPort);
            waitUntil([&] { return client.link.active(); }, 3000);
        } else if (verb == "fault") {
            std::string kind;
            int after = 0, times = -1;
            in >> kind >> after >> times;
            if (kind == "off")
                faultvfs::disarm();
            else
                faultvfs::arm(kind == "full"    ? faultvfs::Fault::Full
                              : kind == "ioerr" ? faultvfs::Fault::IoError
                              : kind == "torn"  ? faultvfs::Fault::ShortWrite
                                                : faultvfs::Fault::SyncFails,
                              after, times);
        } else if (verb == "arm" || verb == "cut") {
            std::string step;
            int n = 1;
            in >> step >> n;
            util::atEnd(verb == "cut" ? &faultvfs::powerCut : nullptr);
            util::endAt(step, n);
        } else if (verb == "clock") {
            long long ms = 0;
            in >> ms;
            util::stepWallClock(ms);
        } else if (verb == "state") {
            std::string tag = "none";
            try {
                if (client.journal.maskPatient() && !view.typed.empty())
                    tag = view.typed["tag"];
            } catch (const std::exception &) {
            }
            say("state mask " + tag + " waiting " + std::to_string(client.journal.waiting()) + " todrain " +
                std::to_string(client.journal.toDrain()) + " owed " + std::to_string(client.courier.count()) +
                " aside " + std::to_string(client.journal.setAsideCount()) + " owedwrites " +
                std::to_string(client.journal.owedWrites()));
        } else if (verb == "close") {
            // As the window closes: "Ja" to every question (what waits stays in
            // the journal), a running save waited for, then the client's end.
            client.askBeforeClosing();
            client.finishBeforeClosing();
            client.journal.writeOwed();
            say("owedwrites " + std::to_string(client.journal.owedWrites()) + " onway " +
                std::to_string(client.courier.onTheirWay()));
            QCoreApplication::quit();
        }
    };
    QTimer commands;
    bool busy = false;
    QObject::connect(&commands, &QTimer::timeout, &app, [&] {
        if (busy)
            return;
        std::string line;
        if (!input.next(line)) {
            if (input.ended())
                QCoreApplication::quit();
            return;
        }
        busy = true;
        run(line);
        say("ok");
        busy = false;
    });
    commands.start(2);
    return app.exec();
}
