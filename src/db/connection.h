#pragma once
// A thin layer over the Firebird C client: one connection with one long-running
// read-committed transaction, statements that commit retaining, queries that
// don't, every value fetched as text.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

using Value = std::optional<std::string>; // nullopt: SQL NULL
using Row = std::vector<Value>;

struct Column {
    std::string name;
    bool comparable = true; // false for BLOBs and raw bytes
};

struct ResultSet {
    std::vector<Column> columns;
    std::vector<Row> rows;
};

// The client library names tried in order, for this platform.
const std::vector<std::string> &clientLibraryNames();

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

    // Host ":" path, or the path alone for an empty host (embedded engine).
    std::string connectionString() const;
    // The reverse: "host:path", or a path (a drive letter's colon is no host).
    void setConnectionString(const std::string &cs);

    bool connected() const;
    // Does nothing when connected; otherwise loads the client library, attaches,
    // starts the transaction and runs `afterConnect`.
    void connect();
    void close();
    std::function<void()> afterConnect;

    // A statement that yields no rows; commits retaining when it completes.
    // Parameters travel as text and the server converts them.
    void execute(std::string_view sql, const std::vector<Value> &params = {});
    // A statement that yields rows (a SELECT, or an INSERT ... RETURNING); commits nothing.
    ResultSet query(std::string_view sql, const std::vector<Value> &params = {});
    void commitRetaining();
    void rollbackRetaining();

    // Creates a database file (no connection is kept). For set-up and tests.
    static void createDatabase(const std::string &connectionString, const std::string &user,
                               const std::string &password);

    struct Handles;

private:
    std::string host_, path_, user_, password_;
    std::unique_ptr<Handles> h_;
};

} // namespace db
