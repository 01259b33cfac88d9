#pragma once
// Statements on the Firebird C client: prepared once, run with their parameters
// as text, their rows fetched with every value as text. For the code of src/db
// that calls the client library.
#include "db/fbapi.h"
#include "db/pulse.h"
#include "db/resultset.h"

#include <string>
#include <string_view>
#include <vector>

namespace db {

// An XSQLDA with room for n variables.
class Sqlda {
public:
    explicit Sqlda(short n) { resize(n); }
    void resize(short n)
    {
        mem_.assign(XSQLDA_LENGTH(n), 0);
        da()->version = SQLDA_VERSION1;
        da()->sqln = n;
    }
    XSQLDA *da() { return reinterpret_cast<XSQLDA *>(mem_.data()); }

private:
    std::vector<char> mem_;
};

// The parameters of a statement as they travel: every value as text (the
// server converts it to the parameter's type), SQL NULL by its indicator. Both
// a prepared statement and one executed at once bind through this. The texts
// and indicators live here, so it must outlive the call that sends them.
class Parameters {
public:
    explicit Parameters(const std::vector<Value> &values);
    Parameters(const Parameters &) = delete;
    Parameters &operator=(const Parameters &) = delete;

    std::size_t size() const { return texts_.size(); }
    // Points the first size() variables of `da` at the texts (`da` has room for them).
    void bind(XSQLDA *da);

private:
    std::vector<std::string> texts_;
    std::vector<short> indicators_;
};

// One prepared statement of an attachment, run in the given transaction as
// often as needed. A failure is thrown as db::Error with the statement's text.
class Statement {
public:
    Statement(const FbApi &api, isc_db_handle *db, isc_tr_handle *tr, std::string_view sql, Pulse *pulse);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    ResultSet run(const std::vector<Value> &params);

private:
    // Storage for one output variable.
    struct Slot {
        std::vector<char> data;
        short indicator = 0;
        int kind = 0; // the original type, without the nullable bit
        bool octets = false;
    };

    void beat();
    void free();
    std::int64_t affected();
    void prepare();
    Row readRow(const std::vector<Slot> &slots);
    std::string readBlob(const char *quadBytes);

    const FbApi &api_;
    isc_db_handle *db_;
    isc_tr_handle *tr_;
    std::string sql_;
    Pulse *pulse_;
    isc_stmt_handle stmt_ = 0;
    Sqlda out_{32};
    Sqlda in_{8};
    int type_ = 0;
};

} // namespace db
