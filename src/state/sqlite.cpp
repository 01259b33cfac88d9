/*
 * Runs SQL over one SQLite connection and turns failing result codes into Error exceptions. A
 * Statement borrows a prepared statement from its Database's idle cache and gives it back in its
 * destructor, so it must go before the Database does. Transaction sends its BEGIN, COMMIT and
 * ROLLBACK through the same cache. SQLite's failures meet in raise(), which reads the connection's
 * last error and so must run before another call replaces it.
 */
#include "state/sqlite.h"

#include <sqlite3.h>

namespace sqlite {

bool Error::diskFault() const
{
    switch (code_) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_NOLFS:
        return true;
    default:
        return false;
    }
}

bool Error::busy() const { return code_ == SQLITE_BUSY || code_ == SQLITE_LOCKED; }

std::string codeName(int code)
{
    // The low byte of an extended code is its primary code: 778 (a failed write) & 0xff = 10,
    // SQLITE_IOERR. A code not listed keeps its whole number, so 21 becomes "SQLITE_21".
    switch (code & 0xff) {
    case SQLITE_FULL: return "SQLITE_FULL";
    case SQLITE_IOERR: return "SQLITE_IOERR";
    case SQLITE_READONLY: return "SQLITE_READONLY";
    case SQLITE_CANTOPEN: return "SQLITE_CANTOPEN";
    case SQLITE_PERM: return "SQLITE_PERM";
    case SQLITE_BUSY: return "SQLITE_BUSY";
    case SQLITE_LOCKED: return "SQLITE_LOCKED";
    case SQLITE_CORRUPT: return "SQLITE_CORRUPT";
    case SQLITE_NOTADB: return "SQLITE_NOTADB";
    case SQLITE_CONSTRAINT: return "SQLITE_CONSTRAINT";
    case SQLITE_NOMEM: return "SQLITE_NOMEM";
    default: return "SQLITE_" + std::to_string(code);
    }
}

namespace {
[[noreturn]] void raise(sqlite3 *db, int rc)
{
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    // The connection's own text where it has one (it names the file or the
    // constraint); the code's text otherwise.
    const char *text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw Error(std::string(text ? text : sqlite3_errstr(rc)) + " (" + codeName(extended) + ")", rc & 0xff,
                extended);
}
} // namespace

Database::Database(const std::string &utf8Path, Mode mode, const char *vfs)
{
    const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(utf8Path.c_str(), &db_, flags, vfs);
    if (rc != SQLITE_OK) {
        // A failed open usually still leaves a handle, and the message must be read from it before
        // it is closed. The destructor does not run when a constructor throws, so the handle is
        // closed here.
        try {
            raise(db_, rc);
        } catch (...) {
            sqlite3_close(db_);
            db_ = nullptr;
            throw;
        }
    }
    // From here on calls return extended codes; raise() cuts them to the low byte, so code() still
    // compares with SQLITE_BUSY and its like.
    sqlite3_extended_result_codes(db_, 1);
}

Database::~Database()
{
    for (auto &[sql, stmt] : idle_)
        sqlite3_finalize(stmt);
    // Statements in use are finalized by their owners first; v2 lets a straggler go too.
    sqlite3_close_v2(db_);
}

sqlite3_stmt *Database::take(std::string_view sql)
{
    // Taken out of the cache while in use: a second Statement with the same text finds nothing and
    // prepares its own copy. Both come back later, hence the multimap.
    if (auto it = idle_.find(sql); it != idle_.end()) {
        sqlite3_stmt *stmt = it->second;
        idle_.erase(it);
        return stmt;
    }
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    if (rc != SQLITE_OK)
        fail(rc);
    // Kept under its own text (sqlite3_sql): one statement, nothing after it.
    if (tail != sql.data() + sql.size()) {
        sqlite3_finalize(stmt);
        throw Error("one statement at a time", SQLITE_MISUSE, SQLITE_MISUSE);
    }
    return stmt;
}

void Database::give(sqlite3_stmt *stmt)
{
    // SQL that holds only blanks or a comment prepares to null without an error, which leaves
    // nothing to keep.
    if (!stmt)
        return;
    sqlite3_reset(stmt);
    // A reset alone keeps the bound values; the next borrower would run with them where it binds
    // nothing.
    sqlite3_clear_bindings(stmt);
    idle_.emplace(sqlite3_sql(stmt), stmt);
}

void Database::fail(int rc) const { raise(db_, rc); }

void Database::exec(std::string_view sql)
{
    // sqlite3_exec needs a terminating NUL, which a string_view does not promise. Unlike take(),
    // it accepts several statements in one text.
    const std::string text(sql);
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        raise(db_, rc);
}

std::int64_t Database::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }

Statement::Statement(Database &db, std::string_view sql) : db_(db), stmt_(db.take(sql)) {}

Statement::~Statement() { db_.give(stmt_); }

Statement &Statement::bind(int i, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before
    // step().
    const int rc = sqlite3_bind_text64(stmt_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        db_.fail(rc);
    return *this;
}

Statement &Statement::bind(int i, std::int64_t value)
{
    const int rc = sqlite3_bind_int64(stmt_, i, value);
    if (rc != SQLITE_OK)
        db_.fail(rc);
    return *this;
}

Statement &Statement::bindNull(int i)
{
    const int rc = sqlite3_bind_null(stmt_, i);
    if (rc != SQLITE_OK)
        db_.fail(rc);
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Ends the failed run. The reset reports the same error again, so the connection's message
    // still belongs to this failure when fail() reads it.
    sqlite3_reset(stmt_);
    db_.fail(rc);
}

void Statement::run()
{
    while (step()) {
    }
    // This also drops the bound values: bind again before each run.
    reset();
}

std::string Statement::text(int column) const
{
    // The bytes as stored (blob or text alike): no conversion on the way out.
    const void *bytes = sqlite3_column_blob(stmt_, column);
    // Asked after the pointer, since fetching the value may convert it and change its size. NULL
    // and a zero-length value both give an empty string; isNull() tells them apart.
    const int size = sqlite3_column_bytes(stmt_, column);
    return bytes ? std::string(static_cast<const char *>(bytes), std::size_t(size)) : std::string();
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

void Statement::reset()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Transaction::Transaction(Database &db) : db_(db) { Statement(db_, "BEGIN IMMEDIATE").run(); }

Transaction::~Transaction()
{
    if (!open_)
        return;
    try {
        Statement(db_, "ROLLBACK").run();
    } catch (const std::exception &) {
        // SQLite rolled back by itself already (a full disk, an I/O error).
    }
}

void Transaction::commit()
{
    Statement(db_, "COMMIT").run();
    // Reached only when COMMIT succeeded. If it throws, open_ stays true and the destructor rolls
    // back.
    open_ = false;
}

} // namespace sqlite
