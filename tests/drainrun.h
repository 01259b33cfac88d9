#pragma once
// The client's own drain (session::Drainer on a DatabaseSession, as the window
// runs it) over a journal, until it is idle: what it stored and said.
#include "session/databasesession.h"
#include "session/drainer.h"
#include "state/journal.h"

#include <QtTest>
#include <string>
#include <vector>

struct DrainRun {
    int stored = 0;                   // notices owed by the pass
    std::vector<std::string> reports; // what it said (set aside, refused)
    bool opened = false;
};

inline DrainRun drainInto(const std::string &host, const std::string &path, const std::string &password,
                          state::Journal &journal, std::vector<std::string> columns)
{
    DrainRun run;
    session::DatabaseSession database;
    database.setHostName(host);
    database.setDatabase(path);
    database.setUser("SYSDBA");
    database.setPassword(password);
    bool failed = false;
    QObject::connect(&database, &session::DatabaseSession::openFailed, &database, [&] { failed = true; });
    database.open();
    run.opened = QTest::qWaitFor([&] { return database.connected() || failed; }, 20000) && database.connected();
    if (!run.opened)
        return run;
    session::Drainer drainer(database, journal, [columns] { return columns; });
    QObject::connect(&drainer, &session::Drainer::noticeOwed, &drainer, [&] { ++run.stored; });
    QObject::connect(&drainer, &session::Drainer::report, &drainer,
                     [&](const std::string &m) { run.reports.push_back(m); });
    drainer.drain();
    (void)QTest::qWaitFor([&] { return !drainer.draining() && !database.busy(); }, 30000);
    database.shutdown(2000);
    return run;
}

// A patient kept in `journal` ("Ja" after a save that did not get through),
// with a row an earlier try may have stored.
inline state::Patient keepPatient(const QString &journalFile, const std::string &number, const util::Values &values,
                                  const db::Identity &database, const state::NotedRow &row = {})
{
    static int n = 0;
    state::JournalOptions o;
    o.station = "keeper-" + std::to_string(++n);
    state::Journal j(journalFile, o);
    state::Patient p = j.press(number, values, database);
    if (!row.empty())
        j.noteRow(p, row);
    j.keep(p);
    return p;
}
