#pragma once
// One thread that owns one database connection and runs jobs on it, one after
// the other. The window never calls the client library and never waits for
// this thread: it hands over a job and hears back through a queued call.
//
// A worker whose call has no answer for too long is abandoned: its connection
// is never committed and never used again, its thread ends whenever the client
// library returns (possibly much later), and nobody waits for it.
#include "db/connection.h"
#include "session/record.h"

#include <functional>
#include <memory>
#include <optional>

namespace session {

// What a worker's connection is opened with.
struct Target {
    std::string host, path, user, password;
    int connectTimeoutSeconds = 10;
    std::string wireCrypt; // [Database] WireCrypt (empty: the library's default)
    bool operator==(const Target &) const = default;
    std::string connectionString() const { return host.empty() ? path : host + ":" + path; }
};

// The commit handshake of one request between its job (on the worker) and the
// window (at its deadline): exactly one of them decides whether a commit may
// still go out.
class Handshake {
public:
    // Before the commit, on the worker: false when the request was given up
    // (nothing may commit then). Otherwise `note` has run (it keeps the row
    // where it must survive a crash; an exception from it cancels) and the
    // commit of `row` is on its way. The window's giveUp() waits for a note
    // in progress (a local file, never the network).
    bool enterCommit(const state::NotedRow &row,
                     const std::function<void(const state::NotedRow &)> &note = {});
    // At the deadline, on the window's thread: gives the request up. Returns
    // the row whose commit was already on its way, if any (it may be stored).
    std::optional<state::NotedRow> giveUp();
    bool givenUp() const;

private:
    mutable std::mutex m_;
    enum class Phase { Working, Committing } phase_ = Phase::Working;
    bool givenUp_ = false;
    state::NotedRow row_;
};

class Worker {
public:
    using Job = std::function<void(db::Connection &)>;

    // `prepare` runs on the new thread before any job (hooks of tests).
    explicit Worker(Target target, std::function<void(db::Connection &)> prepare = {});
    // Never waits: a worker that is still running is left to end by itself.
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    const Target &target() const { return target_; }
    // Runs `job` on the thread after the jobs handed over before it.
    void run(Job job);
    // From now on nothing of this worker commits; jobs not started are dropped.
    void abandon();
    bool abandoned() const;
    // Lets the thread close the connection (committing, as at program end) once
    // its jobs are done; waits at most `waitMs` for that. True when it ended.
    bool stop(int waitMs);
    // When the client library last answered on this worker's connection (0: never).
    std::int64_t lastAnswerMs() const;

    // Worker threads still running in this process, abandoned ones included.
    static int running();

private:
    struct Shared;
    Target target_;
    std::shared_ptr<Shared> shared_;
};

} // namespace session
