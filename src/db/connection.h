#pragma once
// A thin layer over the Firebird C client: one connection with one long-running
// read-committed transaction, statements that commit retaining, queries that
// don't, every value fetched as text.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/error.h"
#include "db/pulse.h"
#include "db/resultset.h"

namespace db {

// An attach as it went, for whoever keeps a record of the connection's life.
struct AttachEvent {
    bool again = false;            // a re-attachment after the attachment was lost
    std::int64_t ms = 0;           // how long the attach took
    const std::exception *failure = nullptr; // why it failed; nullptr when it worked
};

// The client library names tried in order, for this platform.
const std::vector<std::string> &clientLibraryNames();

// Which database a connection reached: what the database says about itself
// (its file as the server names it, and its creation time: a restored backup
// or another incident's database at the same path has another), and the
// connection string it was opened with, for display only ("localhost" and
// "127.0.0.1" reach the same database).
struct Identity {
    std::string connection;
    std::string created;
    std::string name; // MON$DATABASE_NAME (empty in records of versions that did not keep it)
    bool operator==(const Identity &) const = default;
    bool empty() const { return connection.empty() && created.empty(); }
};

// Whether a record kept for `kept` belongs to the database `here`: the same
// creation time and the same file as the server names it; a record that does
// not know the name (an earlier version's) falls back to the connection string.
bool sameDatabase(const Identity &kept, const Identity &here);

// One attachment as the server knows it, so that another attachment can end it.
struct Attachment {
    std::string id;    // MON$ATTACHMENT_ID
    std::string since; // MON$TIMESTAMP
    bool operator==(const Attachment &) const = default;
    bool empty() const { return id.empty(); }
};

class Connection {
public:
    Connection();
    ~Connection(); // commits what is uncommitted, then detaches
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void setHostName(std::string v) { host_ = std::move(v); }
    void setDatabase(std::string v) { path_ = std::move(v); }
    void setUser(std::string v) { user_ = std::move(v); }
    void setPassword(std::string v) { password_ = std::move(v); }
    const std::string &hostName() const { return host_; }
    const std::string &database() const { return path_; }
    const std::string &user() const { return user_; }
    const std::string &password() const { return password_; }
    // How long an attach may wait for the server to answer its connect (seconds).
    void setConnectTimeout(int seconds) { connectTimeout_ = seconds; }
    // Whether the link to the server is encrypted: "Enabled" (the client
    // library's own default: when the server can), "Required" (an attach the
    // server cannot encrypt fails), "Disabled". Empty: the library decides.
    void setWireCrypt(std::string v) { wireCrypt_ = std::move(v); }
    // Set by the owner of the thread that uses the connection; beats at every answer.
    void setPulse(Pulse *pulse) { pulse_ = pulse; }
    // The thread that must never wait on the network (the window's): every
    // call of this connection that would reach the client library from it is
    // refused (an assert in debug builds, util::Error otherwise). None by
    // default, so tools without a window call synchronously.
    void refuseThread(std::thread::id id) { refused_ = id; }

    // Host ":" path, or the path alone for an empty host (embedded engine).
    std::string connectionString() const;
    // The reverse: "host:path", or a path (a drive letter's colon is no host).
    void setConnectionString(const std::string &cs);

    // Open from a successful connect() until close(), also while the attachment
    // is lost: losing it never runs `afterConnect` again.
    bool connected() const;
    // Does nothing when connected; otherwise loads the client library, attaches,
    // starts the transaction and runs `afterConnect`.
    void connect();
    void close();
    std::function<void()> afterConnect;

    // Whether the connection holds a live attachment right now.
    bool attached() const;
    // Drops the current attachment (whatever is left of it) with its transaction
    // and prepared statements, then attaches anew with the same connection string
    // and account and starts the transaction as connect() does; `afterConnect`
    // does not run. Throws db::Error when the attachment cannot be made; the
    // next statement then tries again.
    void reattach();
    // Called after every re-attachment that succeeded.
    std::function<void()> afterReattach;
    // Told of every attach, first or again, that worked or failed.
    std::function<void(const Connection &, const AttachEvent &)> onAttach;
    // Read at every attach, before onAttach hears of it: which database and
    // which attachment this is.
    const Identity &identity() const { return identity_; }
    const Attachment &attachment() const { return attachment_; }
    // A query in a transaction of its own, committed at once (the monitoring
    // tables are a snapshot per transaction).
    ResultSet queryOnce(std::string_view sql, const std::vector<Value> &params = {});

    // What every statement does first: attaches again when the attachment is
    // lost. Throws when the connection is not open, db::Error when it cannot attach.
    void ensureAttached();
    // Runs `work` (statements of this connection that commit nothing half); when
    // it fails because the attachment is gone, attaches again once and runs it
    // again. Only for work that is safe to repeat: what the failed try did was
    // not committed.
    template <typename F> auto healing(F &&work) -> decltype(work());

    enum class Commit { Retaining, No };
    // A statement that yields no rows; commits retaining when it completes unless
    // told not to. Parameters travel as text and the server converts them.
    void execute(std::string_view sql, const std::vector<Value> &params = {},
                 Commit commit = Commit::Retaining);
    // A statement that yields rows (a SELECT, or an INSERT ... RETURNING); commits nothing.
    ResultSet query(std::string_view sql, const std::vector<Value> &params = {});
    // A failure of the commit itself is a db::Error with duringCommit() set.
    void commitRetaining();
    void rollbackRetaining();
    // For tests that cut the link exactly at a commit: runs just before it.
    std::function<void()> beforeCommit;
    // For tests that cut the link at a given statement: runs before each one.
    std::function<void(std::string_view sql)> beforeStatement;
    // Runs before every commit; an exception it throws refuses the commit (the
    // owner of an abandoned connection uses it so that nothing commits late).
    std::function<void()> commitGate;
    // What close() does with uncommitted work: commit (the default, at program
    // end) or roll back (a connection given up on).
    void setCommitOnClose(bool commit) { commitOnClose_ = commit; }

    // Creates a database file (no connection is kept). For set-up and tests.
    static void createDatabase(const std::string &connectionString, const std::string &user,
                               const std::string &password);

    struct Handles;

private:
    void attach();
    void attachTold(bool again);
    void readIdentity();
    void dropAttachment();
    void checkThread() const;
    void answered() const;

    std::string host_, path_, user_, password_;
    std::unique_ptr<Handles> h_;
    bool open_ = false;
    bool commitOnClose_ = true;
    int connectTimeout_ = 10;
    std::string wireCrypt_;
    Pulse *pulse_ = nullptr;
    std::thread::id refused_{};
    Identity identity_;
    Attachment attachment_;
};

template <typename F> auto Connection::healing(F &&work) -> decltype(work())
{
    ensureAttached();
    try {
        return work();
    } catch (const Error &e) {
        if (!e.attachmentLost())
            throw;
    }
    reattach();
    return work();
}

} // namespace db
