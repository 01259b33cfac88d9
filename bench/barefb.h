/*
 * Opens one Firebird attachment with one transaction and supplies the descriptor memory its
 * statements use. A Bare connects when constructed, prepares statements on request, then commits
 * and detaches when destroyed. A Vars holds either parameters or a result row, and fbclient works
 * directly on its buffers.
 */
#pragma once
// The floor of the database figures: fbclient driven directly, with nothing of
// the client's own between the benchmark and the library.
#include "db/fbapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {
using Status = ISC_STATUS[ISC_STATUS_LENGTH];

inline void check(const ISC_STATUS *st)
{
    // A status vector starting with 1 and a nonzero code is an error; warnings pass.
    if (st[0] == 1 && st[1]) {
        std::fprintf(stderr, "fbclient error %ld\n", long(st[1]));
        std::exit(1);
    }
}

// The floor: fbclient driven directly, statements prepared once.
struct Bare {
    const db::FbApi &api = db::fbapi();
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;

    Bare(const std::string &cs, const std::string &password)
    {
        Status st{};
        std::string dpb;
        dpb += char(isc_dpb_version1);
        dpb += char(isc_dpb_user_name);
        // Each item is a tag, a one-byte length, then the bytes: 6 is the length of "SYSDBA".
        dpb += char(6);
        dpb += "SYSDBA";
        if (!password.empty()) {
            dpb += char(isc_dpb_password);
            dpb += char(password.size());
            dpb += password;
        }
        api.attach_database(st, short(cs.size()), cs.c_str(), &db, short(dpb.size()), dpb.data());
        check(st);
        // With nowait, a lock conflict fails at once instead of adding waiting time to a figure.
        static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                   isc_tpb_rec_version, isc_tpb_nowait};
        api.start_transaction(st, &tr, 1, &db, int(sizeof tpb), tpb);
        check(st);
    }
    ~Bare()
    {
        Status st{};
        // Commit first: a detach is refused while a transaction is open.
        api.commit_transaction(st, &tr);
        api.detach_database(st, &db);
    }
    // The caller drops the returned handle; out may be null when no columns come back.
    isc_stmt_handle prepare(const char *sql, XSQLDA *out)
    {
        Status st{};
        isc_stmt_handle h = 0;
        api.dsql_allocate_statement(st, &db, &h);
        check(st);
        api.dsql_prepare(st, &tr, &h, 0, sql, SQL_DIALECT_V6, out);
        check(st);
        return h;
    }
};

// An XSQLDA of n text variables pointing at fixed buffers.
struct Vars {
    // The descriptor points into this object's own vectors, so a copy would still point at the
    // original's buffers.
    explicit Vars(short n) : mem(XSQLDA_LENGTH(n), 0), bufs(size_t(n), std::vector<char>(300)), ind(size_t(n))
    {
        da()->version = SQLDA_VERSION1;
        da()->sqln = da()->sqld = n;
        for (short i = 0; i < n; ++i) {
            XSQLVAR &v = da()->sqlvar[i];
            v.sqldata = bufs[size_t(i)].data();
            v.sqlind = &ind[size_t(i)];
        }
    }
    XSQLDA *da() { return reinterpret_cast<XSQLDA *>(mem.data()); }
    // The text must fit the 300-byte buffer.
    void setText(short i, const std::string &s)
    {
        XSQLVAR &v = da()->sqlvar[i];
        // The low bit marks the variable nullable, so the indicator is read; 0 there means not
        // null.
        v.sqltype = SQL_TEXT | 1;
        v.sqllen = short(s.size());
        std::memcpy(v.sqldata, s.data(), s.size());
        ind[size_t(i)] = 0;
    }
    std::vector<char> mem;
    std::vector<std::vector<char>> bufs;
    std::vector<short> ind;
};

} // namespace bench
