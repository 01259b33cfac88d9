#pragma once
// A thin RAII layer over SQLite's C API, as much as the station's journal
// needs: one connection, prepared statements with bound values (never values
// written into SQL text), transactions that roll back unless committed, and
// failures as exceptions that keep SQLite's result code.
#include "util/errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

class Error : public util::Error {
public:
    Error(const std::string &message, int code, int extendedCode)
        : util::Error(message), code_(code), extended_(extendedCode)
    {
    }
    int code() const { return code_; }     // the primary result code (SQLITE_FULL, ...)
    int extended() const { return extended_; }
    // The disk or the folder failed (full, an I/O error, no right to write),
    // not the statement: trying again after the cause is mended may work.
    bool diskFault() const;
    // Another process holds the lock beyond the busy timeout.
    bool busy() const;

private:
    int code_, extended_;
};

class Database;

// A statement of the connection's cache: prepared once for the connection's
// life, reset and handed back when this goes (a statement in use by another
// Statement gets a second copy).
class Statement {
public:
    Statement(Database &db, std::string_view sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Parameters count from 1, as in SQLite.
    Statement &bind(int i, std::string_view text);
    Statement &bind(int i, std::int64_t value);
    Statement &bindNull(int i);
    // True while a row is there; false when done. Throws sqlite::Error.
    bool step();
    // Runs a statement that yields no rows.
    void run();
    std::string text(int column) const;
    std::int64_t integer(int column) const;
    bool isNull(int column) const;
    void reset();

private:
    Database &db_;
    sqlite3_stmt *stmt_ = nullptr;
};

class Database {
public:
    enum class Mode { ReadWrite, ReadOnly };
    // Opens (ReadWrite: creates) the file. `vfs` names another VFS than the
    // default one (empty: the default).
    Database(const std::string &utf8Path, Mode mode, const char *vfs = nullptr);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    void exec(std::string_view sql);
    std::int64_t lastInsertRowid() const;
    int changes() const;
    sqlite3 *handle() { return db_; }
    // Throws the failure of the last call on this connection.
    [[noreturn]] void fail(int rc) const;

private:
    friend class Statement;
    sqlite3_stmt *take(std::string_view sql);
    void give(sqlite3_stmt *stmt);

    sqlite3 *db_ = nullptr;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // Prepared statements not in use, by their text.
    std::unordered_multimap<std::string, sqlite3_stmt *, TextHash, std::equal_to<>> idle_;
};

// BEGIN IMMEDIATE (the write lock is taken at once, so that two processes never
// deadlock upgrading a read), rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Database &db_;
    bool open_ = true;
};

// The short name of a result code for logs and messages ("SQLITE_FULL").
std::string codeName(int code);

} // namespace sqlite
