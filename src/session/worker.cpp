/*
 * Runs jobs one after another on a detached thread that owns its database connection, and settles
 * between two threads whether a commit may still go out. run() queues a job; the thread takes jobs
 * from the front until it is stopped or abandoned, then closes the connection. Worker and thread
 * meet only in the Shared block, under its mutex or through atomics.
 */
#include "session/worker.h"

#include "log/events.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace session {

// The note is written under the lock, so giveUp() either waits for it and then gets the row, or
// comes first and nothing is noted. If the note throws, phase and row stay as they were and the
// exception reaches the caller.
bool Handshake::enterCommit(const state::NotedRow &row,
                            const std::function<void(const state::NotedRow &)> &note)
{
    std::lock_guard lock(m_);
    // Given up is for good: a try that re-attached after the deadline and comes
    // here a second time writes nothing either.
    if (givenUp_)
        return false;
    if (note)
        note(row);
    phase_ = Phase::Committing;
    row_ = row;
    return true;
}

std::optional<state::NotedRow> Handshake::giveUp()
{
    std::lock_guard lock(m_);
    givenUp_ = true;
    if (phase_ == Phase::Committing)
        return row_;
    return std::nullopt;
}

bool Handshake::givenUp() const
{
    std::lock_guard lock(m_);
    return givenUp_;
}

namespace {
std::atomic<int> threadsRunning{0};

class Abandoned : public std::exception {
public:
    const char *what() const noexcept override { return "abandoned"; }
};
} // namespace

// Owned jointly by the Worker and its thread, since the detached thread may outlive the Worker.
struct Worker::Shared {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Job> jobs;
    bool stopping = false;
    bool ended = false;
    std::atomic<bool> abandoned{false};
    db::Pulse pulse;
};

Worker::Worker(Target target, std::function<void(db::Connection &)> prepare)
    : target_(std::move(target)), shared_(std::make_shared<Shared>())
{
    ++threadsRunning;
    std::thread([shared = shared_, target = target_, prepare = std::move(prepare)] {
        {
            db::Connection conn;
            conn.setHostName(target.host);
            conn.setDatabase(target.path);
            conn.setUser(target.user);
            conn.setPassword(target.password);
            conn.setConnectTimeout(target.connectTimeoutSeconds);
            conn.setWireCrypt(target.wireCrypt);
            conn.setPulse(&shared->pulse);
            conn.onAttach = eventlog::attached;
            // Once given up on, nothing of this connection may commit any more.
            conn.commitGate = [&shared] {
                if (shared->abandoned)
                    throw Abandoned();
            };
            if (prepare)
                prepare(conn);
            for (;;) {
                Job job;
                {
                    std::unique_lock lock(shared->m);
                    shared->cv.wait(lock, [&] { return shared->stopping || shared->abandoned || !shared->jobs.empty(); });
                    // Stopping alone still works off the queue: with two jobs left, both run
                    // before the empty queue ends the loop. Abandoning ends it at once.
                    if (shared->abandoned || shared->jobs.empty())
                        break;
                    job = std::move(shared->jobs.front());
                    shared->jobs.pop_front();
                }
                try {
                    job(conn);
                } catch (...) {
                    // Jobs report their own failures; nothing may end the thread early.
                }
            }
            if (shared->abandoned)
                conn.setCommitOnClose(false);
            try {
                conn.close();
            } catch (...) {
            }
        }
        {
            // Set only after the connection's scope has closed, so a true result from stop() means
            // the connection is gone too.
            std::lock_guard lock(shared->m);
            shared->ended = true;
        }
        shared->cv.notify_all();
        --threadsRunning;
    }).detach();
}

Worker::~Worker()
{
    {
        std::lock_guard lock(shared_->m);
        shared_->stopping = true;
    }
    shared_->cv.notify_all();
}

void Worker::run(Job job)
{
    {
        std::lock_guard lock(shared_->m);
        shared_->jobs.push_back(std::move(job));
    }
    shared_->cv.notify_all();
}

void Worker::abandon()
{
    {
        std::lock_guard lock(shared_->m);
        // Changed under the mutex although it is atomic: otherwise the thread could test its wait
        // condition, miss the notification and sleep on.
        shared_->abandoned = true;
        shared_->jobs.clear();
    }
    shared_->cv.notify_all();
}

bool Worker::abandoned() const { return shared_->abandoned; }

// Returns false when the thread has not ended within waitMs; the thread then carries on, and a
// later call can wait again.
bool Worker::stop(int waitMs)
{
    std::unique_lock lock(shared_->m);
    shared_->stopping = true;
    shared_->cv.notify_all();
    return shared_->cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return shared_->ended; });
}

std::int64_t Worker::lastAnswerMs() const { return shared_->pulse.lastAnswerMs.load(std::memory_order_relaxed); }

int Worker::running() { return threadsRunning; }

} // namespace session
