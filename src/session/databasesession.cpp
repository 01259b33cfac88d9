#include "session/databasesession.h"

#include "log/events.h"
#include "session/exactlyonce.h"
#include "session/patientsave.h"
#include "util/errors.h"
#include "util/messages.h"
#include "util/wallclock.h"

#include <QTimer>
#include <algorithm>
#include <mutex>

namespace session {

namespace {
// The request was given up before its commit: its result goes nowhere.
struct GivenUp {};

// Called at the start of each request's work, because the request may land on a worker made after
// an earlier one was given up.
void ensureOpen(db::Connection &conn)
{
    if (!conn.connected())
        conn.connect();
}

} // namespace

JobError classify(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const state::JournalError &x) {
        return {Failure::Local, x.what(), {}}; // the journal could not note the row: nothing committed
    } catch (const patient::OtherDatabase &x) {
        return {Failure::OtherDatabase, x.what(), {}};
    } catch (const patient::FenceUnconfirmed &x) {
        return {Failure::Unreachable, x.what(), {}}; // the record waits; later the fence holds
    } catch (const db::Error &x) {
        return {x.attachmentLost() ? Failure::Unreachable : Failure::Refused, x.what(), {}};
    } catch (const std::exception &x) {
        return {Failure::Refused, x.what(), {}};
    } catch (...) {
        return {Failure::Refused, "Unbekannter Fehler", {}};
    }
}

// Where a worker hands its results to the window's thread; emptied when the
// session goes, so that a worker that ends late posts to nobody.
struct DatabaseSession::Mailbox {
    std::mutex m;
    QObject *target = nullptr;
    void post(std::function<void()> fn)
    {
        // The lock is held until the call is queued, so the session cannot be destroyed between
        // the test of target and its use.
        std::lock_guard lock(m);
        if (target)
            QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
    }
};

// Each hook is copied under the lock and called outside it, so a hook that blocks, or sets another
// hook, does not deadlock with the setters.
struct DatabaseSession::Hooks {
    std::mutex m;
    std::function<void()> beforeCommit;
    std::function<void(std::string_view)> beforeStatement;
    void commit()
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(m);
            hook = beforeCommit;
        }
        if (hook)
            hook();
    }
    void statement(std::string_view sql)
    {
        std::function<void(std::string_view)> hook;
        {
            std::lock_guard lock(m);
            hook = beforeStatement;
        }
        if (hook)
            hook(sql);
    }
};

DatabaseSession::DatabaseSession(QObject *parent)
    : QObject(parent), windowThread_(std::this_thread::get_id()), watchdog_(new QTimer(this)),
      mailbox_(std::make_shared<Mailbox>()), hooks_(std::make_shared<Hooks>())
{
    mailbox_->target = this;
    watchdog_->setInterval(100);
    connect(watchdog_, &QTimer::timeout, this, [this] { watch(); });
}

void DatabaseSession::setBeforeCommit(std::function<void()> hook)
{
    std::lock_guard lock(hooks_->m);
    hooks_->beforeCommit = std::move(hook);
}

void DatabaseSession::setBeforeStatement(std::function<void(std::string_view)> hook)
{
    std::lock_guard lock(hooks_->m);
    hooks_->beforeStatement = std::move(hook);
}

DatabaseSession::~DatabaseSession()
{
    {
        // Waits out a post in progress. Calls queued before this are dropped by Qt together with
        // their receiver.
        std::lock_guard lock(mailbox_->m);
        mailbox_->target = nullptr;
    }
    if (worker_ && inflight_)
        worker_->abandon(); // a request still running has no one to report to
}

std::string DatabaseSession::connectionString() const
{
    return state_ == State::Open ? opened_.connectionString() : latest_.connectionString();
}

void DatabaseSession::setTimeout(int seconds) { timeoutSeconds_ = std::clamp(seconds, minTimeout, maxTimeout); }

Target DatabaseSession::target() const
{
    // While open, a replacement worker goes to the database that was opened, even if the setters
    // have received other values since.
    Target t = state_ == State::Open ? opened_ : latest_;
    // The request's deadline decides; the client library's own limit on a
    // connect that gets no answer only ends an abandoned thread a little later.
    t.connectTimeoutSeconds = timeoutSeconds_ + 5;
    return t;
}

template <class T>
void DatabaseSession::start(std::function<T(db::Connection &, Handshake &)> work,
                            std::function<void(JobResult<T>)> done, bool refresh)
{
    Request r;
    r.refresh = refresh;
    r.work = [work = std::move(work), done](db::Connection &conn, Handshake &hs) -> std::function<void()> {
        JobResult<T> result;
        try {
            result.value.emplace(work(conn, hs));
        } catch (const GivenUp &) {
            return {}; // given up before its commit: the deadline's result was the one
        } catch (...) {
            result.error = classify(std::current_exception());
        }
        return [done, result = std::move(result)]() mutable { done(std::move(result)); };
    };
    r.timedOut = [this, done](const std::optional<state::NotedRow> &onItsWay) {
        JobResult<T> result;
        result.error = {Failure::Timeout, util::format(util::msg::databaseSilent, std::to_string(timeoutSeconds_)),
                        onItsWay};
        done(std::move(result));
    };
    submit(std::move(r));
}

namespace {
// The list's rows; a failure is logged where it happened.
db::ResultSet readListRows(db::Connection &conn, const std::string &sql)
{
    try {
        ensureOpen(conn);
        return conn.healing([&] { return conn.query(sql); });
    } catch (...) {
        eventlog::listFailed(std::current_exception());
        throw;
    }
}

struct Opening {
    db::Identity identity;
    JobResult<db::ResultSet> list; // a list that cannot be read leaves the connection open
};
} // namespace

void DatabaseSession::open()
{
    if (state_ == State::Opening || listOpening_)
        return;
    if (state_ == State::Open) {
        // Open without list: the list is tried again.
        if (!edb.active())
            openList();
        return;
    }
    state_ = State::Opening;
    const Target t = target();
    const std::string sql = edb.sql();
    start<Opening>(
        [sql](db::Connection &conn, Handshake &) {
            ensureOpen(conn);
            Opening o{conn.identity(), {}};
            try {
                o.list.value.emplace(readListRows(conn, sql));
            } catch (...) {
                o.list.error = classify(std::current_exception());
            }
            return o;
        },
        [this, t](JobResult<Opening> r) {
            if (!r.ok()) {
                state_ = State::Closed;
                Q_EMIT openFailed(r.error.text);
                return;
            }
            state_ = State::Open;
            opened_ = t;
            identity_ = r.value->identity;
            listRead(std::move(r.value->list));
        });
}

void DatabaseSession::openList()
{
    listOpening_ = true;
    const std::string sql = edb.sql();
    start<db::ResultSet>([sql](db::Connection &conn, Handshake &) { return readListRows(conn, sql); },
                         [this](JobResult<db::ResultSet> r) {
                             listOpening_ = false;
                             listRead(std::move(r));
                         });
}

void DatabaseSession::listRead(JobResult<db::ResultSet> r)
{
    if (!r.ok()) {
        Q_EMIT openFailed(r.error.text);
        return;
    }
    edb.open(std::move(*r.value));
    Q_EMIT listChanged();
    Q_EMIT opened();
}

void DatabaseSession::refresh(Refresh why)
{
    if (!edb.active()) {
        // Being opened: the opening reads the list anyway.
        if (opening())
            return;
        if (why == Refresh::ServerTable)
            edb.recordCount(); // throws the closed-dataset error
        return;
    }
    // One waiting refresh is enough: it reads what is there when it runs.
    if (std::any_of(queue_.begin(), queue_.end(), [](const Request &q) { return q.refresh; }))
        return;
    const std::string sql = edb.sql();
    start<db::ResultSet>(
        [sql](db::Connection &conn, Handshake &) { return readListRows(conn, sql); },
        [this, why](JobResult<db::ResultSet> r) {
            if (r.ok()) {
                silentSaid_ = false;
                const std::optional<std::string> gone = edb.refresh(std::move(*r.value));
                Q_EMIT listChanged();
                if (gone)
                    Q_EMIT chosenGone(*gone);
            } else if (r.error.failure == Failure::Timeout) {
                if (std::exchange(silentSaid_, true))
                    return;
                eventlog::listUnanswered(timeoutSeconds_);
                Q_EMIT notAnswering(util::format(util::msg::listNotAnswering, std::to_string(timeoutSeconds_)));
            } else if (why != Refresh::ServerUpdate) { // the server's update message swallows every failure
                Q_EMIT refreshFailed(r.error.text);
            }
        },
        true);
}

void DatabaseSession::save(patient::Record record, SaveDone done,
                           std::function<void(const state::NotedRow &)> note)
{
    // A save's own failures, a connection that cannot be opened included, carry
    // what the record holds (its noted row, a row found stored), so the job
    // keeps them in its value; only the deadline is the job's failure.
    start<SaveResult>(
        [record = std::move(record), note = std::move(note)](db::Connection &conn, Handshake &hs) mutable {
            SaveResult result;
            const std::int64_t started = eventlog::clock();
            try {
                ensureOpen(conn);
                result.id = patient::save(conn, record, [&](const state::NotedRow &row) {
                    if (!hs.enterCommit(row, note))
                        throw GivenUp{};
                });
                if (!record.checkOnly)
                    eventlog::saved(record.deploymentNumber, result.id, started);
            } catch (const GivenUp &) {
                throw;
            } catch (const patient::Duplicate &e) {
                result.failure = Failure::Duplicate;
                result.message = e.what();
                result.duplicate = e.value();
                result.duplicateRow = e.rowId();
                result.duplicateNaming = e.naming();
            } catch (const patient::RowChanged &e) {
                eventlog::saveFailed(record.deploymentNumber, record.noted.id, started, std::current_exception());
                result.failure = Failure::Changed;
                result.message = e.what();
                result.rowGone = e.gone();
                result.rowNow = e.now();
            } catch (...) {
                eventlog::saveFailed(record.deploymentNumber, record.noted.id, started, std::current_exception());
                const JobError c = classify(std::current_exception());
                result.failure = c.failure;
                result.message = c.text;
            }
            result.noted = record.noted;
            result.foundStored = record.foundStored;
            result.foundIn = record.foundIn;
            return result;
        },
        [this, done](JobResult<SaveResult> r) {
            if (r.ok()) {
                done(*r.value);
                return;
            }
            SaveResult result;
            result.failure = r.error.failure;
            result.message = r.error.text;
            if (r.error.failure == Failure::Timeout)
                eventlog::saveUnanswered(timeoutSeconds_);
            if (r.error.onItsWay)
                result.noted = *r.error.onItsWay;
            done(result);
        });
}

void DatabaseSession::readPatients(const std::string &deploymentNumber, const std::vector<std::string> &maskColumns,
                                   PatientsDone done)
{
    PatientRows asked;
    asked.deploymentNumber = deploymentNumber;
    asked.columns.push_back("ID");
    asked.columns.insert(asked.columns.end(), maskColumns.begin(), maskColumns.end());
    std::string sql;
    try {
        sql = patientListSql(maskColumns);
    } catch (const std::exception &e) {
        done(asked, e.what());
        return;
    }
    readRows(std::move(asked), sql, deploymentNumber, std::move(done));
}

void DatabaseSession::readPatient(const std::string &rowId, const std::vector<std::string> &maskColumns,
                                  PatientsDone done)
{
    PatientRows asked;
    asked.columns.push_back("ID");
    asked.columns.insert(asked.columns.end(), maskColumns.begin(), maskColumns.end());
    asked.columns.push_back("EINSATZNUMMER");
    std::string sql;
    try {
        sql = patientRowSql(maskColumns);
    } catch (const std::exception &e) {
        done(asked, e.what());
        return;
    }
    readRows(std::move(asked), sql, rowId, std::move(done));
}

void DatabaseSession::readColumns(const std::string &table, ColumnsDone done)
{
    start<Columns>(
        [table](db::Connection &conn, Handshake &) {
            ensureOpen(conn);
            return conn.healing([&] { return columnsOf(conn, table); });
        },
        [done](JobResult<Columns> r) { r.ok() ? done(*r.value, {}) : done({}, r.error.text); });
}

void DatabaseSession::readRows(PatientRows asked, const std::string &sql, const std::string &param, PatientsDone done)
{
    start<PatientRows>(
        [sql, asked, param](db::Connection &conn, Handshake &) mutable {
            ensureOpen(conn);
            db::ResultSet rs = conn.healing([&] { return conn.query(sql, {param}); });
            asked.rows = std::move(rs.rows);
            asked.readAtMs = util::wallClockMs();
            if (!asked.deploymentNumber.empty())
                eventlog::patientsListed(asked.deploymentNumber, int(asked.rows.size()));
            return asked;
        },
        [asked, done](JobResult<PatientRows> r) { r.ok() ? done(*r.value, {}) : done(asked, r.error.text); });
}

void DatabaseSession::submit(Request r)
{
    r.id = nextId_++;
    // The deadline counts from here, so time spent waiting in the queue is included.
    r.madeMs = db::Pulse::nowMs();
    r.handshake = std::make_shared<Handshake>();
    queue_.push_back(std::move(r));
    dispatch();
}

void DatabaseSession::dispatch()
{
    // One request at a time: with one in flight the rest stay queued until finished() or watch()
    // calls this again.
    if (inflight_ || queue_.empty()) {
        if (!busy())
            watchdog_->stop();
        return;
    }
    const Target t = target();
    if (worker_ && !(worker_->target() == t)) {
        worker_->stop(0); // another database: this one closes by itself
        worker_.reset();
    }
    if (!worker_) {
        auto prepare = [refused = windowThread_, hooks = hooks_](db::Connection &conn) {
            // This thread's connection never serves the window's thread.
            conn.refuseThread(refused);
            conn.beforeCommit = [hooks] { hooks->commit(); };
            conn.beforeStatement = [hooks](std::string_view sql) { hooks->statement(sql); };
        };
        worker_ = std::make_unique<Worker>(t, prepare);
    }
    inflight_ = std::move(queue_.front());
    queue_.pop_front();
    const quint64 id = inflight_->id;
    auto work = inflight_->work;
    auto handshake = inflight_->handshake;
    // Runs on the worker. The mailbox is held by its own shared pointer because the worker may
    // outlive the session; `self` is used just inside the posted function, which post() discards
    // once the session is gone.
    worker_->run([work, handshake, id, mailbox = mailbox_, self = this](db::Connection &conn) {
        std::function<void()> deliver = work(conn, *handshake);
        mailbox->post([self, id, deliver] { self->finished(id, deliver); });
    });
    if (!watchdog_->isActive())
        watchdog_->start();
}

void DatabaseSession::finished(quint64 id, const std::function<void()> &deliver)
{
    // If request 4 was given up and 5 is in flight, a late answer to 4 fails this test and leaves
    // 5 alone.
    if (!inflight_ || inflight_->id != id)
        return; // given up at its deadline: its result goes nowhere
    // Cleared before deliver(), whose receivers may submit a new request; that one can then start
    // at once, and the dispatch() below finds it in flight and returns.
    inflight_.reset();
    if (deliver)
        deliver();
    dispatch();
}

void DatabaseSession::watch()
{
    const std::int64_t now = db::Pulse::nowMs();
    const std::int64_t answered = worker_ ? worker_->lastAnswerMs() : 0;
    const std::int64_t limit = std::int64_t(timeoutSeconds_) * 1000;
    auto quiet = [&](const Request &r) { return now - std::max(r.madeMs, answered); };
    if (!inflight_ || quiet(*inflight_) <= limit) {
        if (!busy())
            watchdog_->stop();
        return;
    }
    // No answer for too long: this worker is given up, and with it every request
    // that has waited as long; the others go to a fresh worker.
    Request stuck = std::move(*inflight_);
    inflight_.reset();
    const std::optional<state::NotedRow> onItsWay = stuck.handshake->giveUp();
    worker_->abandon();
    worker_.reset();
    std::vector<Request> late;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (quiet(*it) > limit) {
            late.push_back(std::move(*it));
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    stuck.timedOut(onItsWay);
    for (Request &r : late)
        r.timedOut(std::nullopt);
    dispatch();
}

void DatabaseSession::shutdown(int waitMs)
{
    // Dropped requests get neither their answer nor their timeout callback.
    queue_.clear();
    watchdog_->stop();
    if (!worker_)
        return;
    if (inflight_) {
        // Whatever runs now is not waited for beyond the bound: never committed late.
        inflight_->handshake->giveUp();
        // With nothing in flight, an answer that still arrives is ignored by finished().
        inflight_.reset();
    }
    if (!worker_->stop(waitMs))
        worker_->abandon();
    worker_.reset();
}

} // namespace session
