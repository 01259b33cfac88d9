/*
 * Runs SQL through the Firebird client and returns every value as text. Construction allocates a
 * handle, prepares the text and describes both sides, and each run then binds its parameters, lays
 * out one slot per output column, executes and turns the slots into rows. The database and
 * transaction handles are held by pointer and not owned, so they must outlive the statement. Blob
 * columns are read through a second set of calls while their row is current. The pulse beats as
 * calls return, and failures reported by those calls leave through fail() as an exception.
 */
#include "db/statement.h"

#include "db/status.h"
#include "util/errors.h"
#include "util/messages.h"

#include <cstring>

namespace db {

namespace {
constexpr short coercedLength = 64;
} // namespace

// A NULL becomes an empty text with indicator -1, while an empty string has the same text with
// indicator 0, so only the indicator tells them apart.
Parameters::Parameters(const std::vector<Value> &values)
    : texts_(values.size()), indicators_(values.size())
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        texts_[i] = values[i].value_or(std::string());
        indicators_[i] = values[i] ? 0 : -1;
    }
}

void Parameters::bind(XSQLDA *da)
{
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        XSQLVAR &v = da->sqlvar[i];
        // Overwrites the described type with nullable text. The length is passed explicitly, so no
        // terminator is needed.
        v.sqltype = SQL_TEXT | 1;
        v.sqllen = short(texts_[i].size());
        v.sqlsubtype = 0;
        v.sqlscale = 0;
        v.sqldata = texts_[i].data();
        v.sqlind = &indicators_[i];
    }
}

Statement::Statement(const FbApi &api, isc_db_handle *db, isc_tr_handle *tr, std::string_view sql,
                     Pulse *pulse)
    : api_(api), db_(db), tr_(tr), sql_(sql), pulse_(pulse)
{
    Status st{};
    const bool allocated = api_.dsql_allocate_statement(st, db_, &stmt_) == 0;
    beat();
    if (!allocated)
        fail(api_, st, sql_);
    // The destructor does not run for an object whose constructor throws, so the handle has to be
    // freed here.
    try {
        prepare();
    } catch (...) {
        // A statement that does not prepare still holds its handle on the server.
        free();
        throw;
    }
}

Statement::~Statement() { free(); }

void Statement::beat()
{
    if (pulse_)
        pulse_->beat();
}

// Clearing the handle makes a second call harmless. The status of the drop is ignored because this
// also runs from the destructor.
void Statement::free()
{
    Status st{};
    if (stmt_)
        api_.dsql_free_statement(st, &stmt_, DSQL_drop);
    stmt_ = 0;
}

void Statement::prepare()
{
    Status st{};
    Sqlda &out = out_;
    if (api_.dsql_prepare(st, tr_, &stmt_, 0, sql_.c_str(), SQL_DIALECT_V6, out.da()))
        fail(api_, st, sql_);
    // sqld is the number of columns, sqln the room for them. With 40 columns and room for 32 the
    // descriptor grows to 40; resizing wipes it, hence the second describe.
    if (out.da()->sqld > out.da()->sqln) {
        out.resize(out.da()->sqld);
        if (api_.dsql_describe(st, &stmt_, SQL_DIALECT_V6, out.da()))
            fail(api_, st, sql_);
    }
    // The parameters are described once; every run fills them anew.
    if (api_.dsql_describe_bind(st, &stmt_, SQL_DIALECT_V6, in_.da()))
        fail(api_, st, sql_);
    if (in_.da()->sqld > in_.da()->sqln) {
        in_.resize(in_.da()->sqld);
        if (api_.dsql_describe_bind(st, &stmt_, SQL_DIALECT_V6, in_.da()))
            fail(api_, st, sql_);
    }
    char item = isc_info_sql_stmt_type;
    char info[16] = {};
    if (api_.dsql_sql_info(st, &stmt_, 1, &item, sizeof info, info))
        fail(api_, st, sql_);
    // The reply is an item byte, a two-byte length and the value, low byte first: length 4 and
    // bytes 1 0 0 0 give type 1, a SELECT.
    if (info[0] == isc_info_sql_stmt_type) {
        const short len = short(api_.vax_integer(info + 1, 2));
        type_ = int(api_.vax_integer(info + 3, len));
    }
    beat();
}

ResultSet Statement::run(const std::vector<Value> &params)
{
    Status st{};
    Sqlda &in = in_;
    // bind() does not check the descriptor's room itself, so a surplus value must be stopped here.
    if (size_t(in.da()->sqld) != params.size())
        throw util::Error(util::format(util::msg::sqlError, " Wrong number of parameters",
                                       "-804", "") +
                          util::format(util::msg::sqlText, sql_));
    Parameters bound(params);
    bound.bind(in.da());

    ResultSet rs;
    XSQLDA *out = out_.da();
    // Sized once and never grown afterwards, because the descriptor keeps pointers to each slot's
    // buffer and indicator.
    std::vector<Slot> slots(size_t(out->sqld));
    for (short i = 0; i < out->sqld; ++i) {
        XSQLVAR &v = out->sqlvar[i];
        Slot &s = slots[size_t(i)];
        s.kind = v.sqltype & ~1;
        Column col;
        col.name.assign(v.aliasname, size_t(v.aliasname_length));
        switch (s.kind) {
        case SQL_TEXT:
            // The low byte of the subtype is the character set, and 1 is OCTETS, raw bytes.
            s.octets = (v.sqlsubtype & 0xFF) == 1;
            s.data.resize(size_t(v.sqllen) + 1);
            break;
        case SQL_VARYING:
            s.octets = (v.sqlsubtype & 0xFF) == 1;
            // Two bytes for the length in front of the text, plus one spare.
            s.data.resize(size_t(v.sqllen) + 3);
            break;
        case SQL_BLOB:
            s.data.resize(sizeof(ISC_QUAD));
            break;
        default:
            // Let the server render every other type as text.
            v.sqltype = SQL_VARYING | 1;
            // The descriptor keeps this change, so a later run finds the column as SQL_VARYING of
            // length 64 and lays it out the same way.
            v.sqllen = coercedLength;
            v.sqlscale = 0;
            v.sqlsubtype = 0;
            s.kind = SQL_VARYING;
            s.data.resize(coercedLength + 3);
            break;
        }
        col.comparable = s.kind != SQL_BLOB && !s.octets;
        // The low bit marks the variable as nullable, so that NULL arrives through the indicator
        // that readRow() tests first.
        v.sqltype = short(s.kind | 1);
        v.sqldata = s.data.data();
        v.sqlind = &s.indicator;
        rs.columns.push_back(std::move(col));
    }

    XSQLDA *inDa = params.empty() ? nullptr : in.da();
    if (type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd) {
        const ISC_STATUS executed = api_.dsql_execute(st, tr_, &stmt_, SQL_DIALECT_V6, inDa);
        beat();
        if (executed)
            fail(api_, st, sql_);
        for (;;) {
            const ISC_STATUS r = api_.dsql_fetch(st, &stmt_, SQL_DIALECT_V6, out);
            beat();
            // 100 is the client's code for the end of the rows, not an error.
            if (r == 100)
                break;
            if (r)
                fail(api_, st, sql_);
            rs.rows.push_back(readRow(slots));
        }
        // Closes only the cursor; the statement stays prepared and can be run again.
        api_.dsql_free_statement(st, &stmt_, DSQL_close);
    } else if (out->sqld > 0) {
        // A statement that is no SELECT but has output columns, such as INSERT ... RETURNING,
        // delivers a single row directly, without a cursor.
        const ISC_STATUS executed = api_.dsql_execute2(st, tr_, &stmt_, SQL_DIALECT_V6, inDa, out);
        beat();
        if (executed)
            fail(api_, st, sql_);
        rs.rows.push_back(readRow(slots));
    } else {
        const ISC_STATUS executed = api_.dsql_execute(st, tr_, &stmt_, SQL_DIALECT_V6, inDa);
        beat();
        if (executed)
            fail(api_, st, sql_);
    }
    if (type_ == isc_info_sql_stmt_update || type_ == isc_info_sql_stmt_delete ||
        type_ == isc_info_sql_stmt_insert)
        rs.affected = affected();
    return rs;
}

std::int64_t Statement::affected()
{
    // isc_info_sql_records, its length, then one count per kind of change.
    Status st{};
    char item = isc_info_sql_records;
    char info[64] = {};
    if (api_.dsql_sql_info(st, &stmt_, 1, &item, sizeof info, info) || info[0] != isc_info_sql_records)
        return -1;
    std::int64_t changed = 0;
    const char *p = info + 3;
    const char *end = info + 3 + api_.vax_integer(info + 1, 2);
    // Each entry is a kind byte, a two-byte length and the count, so a four-byte count advances p
    // by 7. Both the reported end and the buffer's own size bound the walk.
    while (p < end && p + 3 <= info + sizeof info && *p != isc_info_end) {
        const char kind = *p;
        const short len = short(api_.vax_integer(p + 1, 2));
        if (p + 3 + len > info + sizeof info)
            break;
        const std::int64_t n = api_.vax_integer(p + 3, len);
        // Other kinds, such as the count of rows selected, are left out of the sum.
        if (kind == isc_info_req_update_count || kind == isc_info_req_delete_count || kind == isc_info_req_insert_count)
            changed += n;
        p += 3 + len;
    }
    return changed;
}

Row Statement::readRow(const std::vector<Slot> &slots)
{
    Row row;
    row.reserve(slots.size());
    for (const Slot &s : slots) {
        if (s.indicator < 0) {
            row.emplace_back(std::nullopt);
            continue;
        }
        const char *p = s.data.data();
        switch (s.kind) {
        case SQL_TEXT: {
            // CHAR columns come padded with blanks; the value is what stands before them.
            size_t n = s.data.size() - 1;
            // "AB" in a CHAR(5) shrinks from 5 to 2, and an all-blank value becomes an empty
            // string, not NULL. Raw bytes keep trailing 0x20 bytes, which may be data.
            while (n > 0 && p[n - 1] == ' ' && !s.octets)
                --n;
            row.emplace_back(std::string(p, n));
            break;
        }
        case SQL_VARYING: {
            short len;
            std::memcpy(&len, p, sizeof len);
            row.emplace_back(std::string(p + 2, size_t(len)));
            break;
        }
        case SQL_BLOB:
            row.emplace_back(readBlob(p));
            break;
        default:
            row.emplace_back(std::string());
        }
    }
    return row;
}

std::string Statement::readBlob(const char *quadBytes)
{
    ISC_QUAD quad;
    std::memcpy(&quad, quadBytes, sizeof quad);
    Status st{};
    isc_blob_handle blob = 0;
    if (api_.open_blob2(st, db_, tr_, &blob, &quad, 0, nullptr))
        fail(api_, st, sql_);
    std::string out;
    char buf[8192];
    for (;;) {
        unsigned short got = 0;
        const ISC_STATUS r = api_.get_segment(st, &blob, &got, sizeof buf, buf);
        beat();
        // isc_segment means the segment did not fit and the rest follows: 10000 bytes arrive as
        // 8192 and then 1808.
        if (r == 0 || st[1] == isc_segment) {
            out.append(buf, got);
            continue;
        }
        if (st[1] == isc_segstr_eof)
            break;
        // Closing gets its own status vector so that the read error in st survives for fail().
        Status closing{};
        api_.close_blob(closing, &blob);
        fail(api_, st, sql_);
    }
    api_.close_blob(st, &blob);
    return out;
}

} // namespace db
