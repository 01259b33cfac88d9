#pragma once
// The window's database: opening, the deployment list and its refresh, the
// save and the storing of kept records, all run on a worker thread. The window
// asks and hears back; it never calls the client library and never waits.
//
// Every request has a deadline: when the worker's connection has not answered
// for `timeout` seconds since the request was made (a slow server that keeps
// answering never meets it), the request ends as "the database does not
// answer", the worker is abandoned (never committed, never used again) and
// later requests run on a fresh worker and attachment.
#include "session/columns.h"
#include "session/deploymentlist.h"
#include "session/job.h"
#include "session/patientlist.h"
#include "session/record.h"
#include "session/worker.h"

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QTimer;

namespace session {


struct SaveResult {
    Failure failure = Failure::None;
    std::string id{};          // the stored row (check only: empty when the noted row is not stored)
    std::string message{};     // what went wrong (Windows-1252)
    state::NotedRow noted{};   // a row that may be stored: its commit's answer never came
    std::string foundStored{}; // the noted row was found stored before the failure
    std::string foundIn{};   // the deployment that row is in
    util::FieldValue duplicate{};        // Duplicate: the value the deployment holds already
    std::string duplicateRow{};          // ... in this row
    std::vector<std::string> duplicateNaming{}; // ... which names that patient so
    bool rowGone = false;      // Changed: the row is no longer there
    util::Values rowNow{};     // Changed: what it holds now, in the correction's columns
};

class DatabaseSession : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultTimeout = 10;
    static constexpr int minTimeout = 3;
    static constexpr int maxTimeout = 120;

    explicit DatabaseSession(QObject *parent = nullptr);
    ~DatabaseSession() override;

    // The values of the server's messages; they take effect when the connection
    // is really opened anew (never while it is open, also not at re-attaching).
    void setHostName(std::string v) { latest_.host = std::move(v); }
    void setDatabase(std::string v) { latest_.path = std::move(v); }
    void setUser(std::string v) { latest_.user = std::move(v); }
    void setPassword(std::string v) { latest_.password = std::move(v); }
    // [Database] WireCrypt, from the next opening on.
    void setWireCrypt(std::string v) { latest_.wireCrypt = std::move(v); }
    const std::string &hostName() const { return latest_.host; }
    const std::string &database() const { return latest_.path; }
    // The connection string as opened (the latest values while not open).
    std::string connectionString() const;
    // The database reached at opening.
    const db::Identity &identity() const { return identity_; }

    // Seconds without an answer after which a request gives up (clamped to 3..120).
    void setTimeout(int seconds);
    int timeout() const { return timeoutSeconds_; }

    // Opened (also while an attachment is lost and until the program ends).
    bool connected() const { return state_ == State::Open; }
    // Whether an opening is under way.
    bool opening() const { return state_ == State::Opening || listOpening_; }
    // Opens the connection with the values set now, then the deployment list.
    // While open with the list open, or while opening, nothing happens; open
    // without list, the list is opened again.
    void open();

    DeploymentList edb{"edb", "SELECT * FROM PATEINGABE WHERE AKTIV=1"};
    enum class Refresh { Timer, ServerUpdate, ServerTable };
    // Rereads the list. While it is closed: nothing (the table message throws
    // the closed-dataset error, as the list itself would). While it is being
    // opened the opening reads it anyway.
    void refresh(Refresh why);

    using SaveDone = std::function<void(const SaveResult &)>;
    // Stores a record (the save of the window and a kept patient alike), or
    // only checks its noted row (Record::checkOnly). `note` runs just before
    // the commit, as Handshake::enterCommit describes.
    void save(patient::Record record, SaveDone done,
              std::function<void(const state::NotedRow &)> note = {});
    // Reads the patients of a deployment (its bound columns `maskColumns`, as
    // the mask names them) on the worker, with the deadline of every request.
    // `done` hears the rows, or why they could not be read (then empty rows).
    using PatientsDone = std::function<void(const PatientRows &rows, const std::string &failure)>;
    void readPatients(const std::string &deploymentNumber, const std::vector<std::string> &maskColumns,
                      PatientsDone done);
    // One patient's row by its ID, the same way: its columns are "ID", the
    // mask's, then "EINSATZNUMMER"; no row when it is gone.
    void readPatient(const std::string &rowId, const std::vector<std::string> &maskColumns, PatientsDone done);

    // The columns of a table (PATIENTEN: what the mask's fields are checked
    // against when the connection opens), the same way.
    using ColumnsDone = std::function<void(const Columns &columns, const std::string &failure)>;
    void readColumns(const std::string &table, ColumnsDone done);

    // Whether a request is running or waiting.
    bool busy() const { return inflight_ || !queue_.empty(); }

    // For tests that cut the link exactly at a commit: runs on the worker just
    // before every commit (empty: none).
    void setBeforeCommit(std::function<void()> hook);
    // The same before every statement, with its text.
    void setBeforeStatement(std::function<void(std::string_view sql)> hook);
    // The window's thread: the worker connections refuse to be used from it.
    std::thread::id windowThread() const { return windowThread_; }

    // At program end: the worker closes its connection (committing what is
    // open, as the connection does at program end), waited for at most
    // `waitMs`; an abandoned one is not waited for at all.
    void shutdown(int waitMs);

Q_SIGNALS:
    // The connection and its list are open: "Aktiv", the announcements.
    void opened();
    // Opening failed: the connection stays closed, or (the list failed) open
    // without list. Texts are Windows-1252, as every message of the program.
    void openFailed(const std::string &message);
    // The list's rows were replaced.
    void listChanged();
    // The chosen deployment is no longer listed.
    void chosenGone(const std::string &number);
    // A refresh failed with the database's error (the list stays).
    void refreshFailed(const std::string &message);
    // A refresh got no answer in time (said once until a refresh succeeds again).
    void notAnswering(const std::string &message);

private:
    enum class State { Closed, Opening, Open };
    struct Request {
        quint64 id = 0;
        std::int64_t madeMs = 0;
        std::shared_ptr<Handshake> handshake;
        // Runs on the worker; returns what the window's thread does with the result.
        std::function<std::function<void()>(db::Connection &, Handshake &)> work;
        // The deadline passed (on the window's thread), with the row whose
        // commit was on its way then, if any.
        std::function<void(const std::optional<state::NotedRow> &)> timedOut;
        bool refresh = false;
    };
    struct Mailbox;

    // Every request: `work` runs on the worker, opening the connection when it
    // is not (an exception is the request's failure), and `done` hears exactly one result
    // on the window's thread, the deadline's included. A request given up at
    // its deadline before its commit delivers nothing more.
    template <class T>
    void start(std::function<T(db::Connection &, Handshake &)> work, std::function<void(JobResult<T>)> done,
               bool refresh = false);
    void submit(Request r);
    void dispatch();
    void finished(quint64 id, const std::function<void()> &deliver);
    void watch();
    Target target() const;
    void openList();
    // The list's first rows, or why they could not be read.
    void listRead(JobResult<db::ResultSet> r);
    void readRows(PatientRows asked, const std::string &sql, const std::string &param, PatientsDone done);

    Target latest_, opened_;
    db::Identity identity_;
    State state_ = State::Closed;
    bool listOpening_ = false;
    bool silentSaid_ = false;
    int timeoutSeconds_ = defaultTimeout;
    std::thread::id windowThread_;
    std::unique_ptr<Worker> worker_;
    std::optional<Request> inflight_;
    std::deque<Request> queue_;
    quint64 nextId_ = 1;
    QTimer *watchdog_;
    std::shared_ptr<Mailbox> mailbox_;
    struct Hooks;
    std::shared_ptr<Hooks> hooks_;
};

} // namespace session
