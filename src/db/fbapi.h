#pragma once
// The Firebird client functions, resolved from the library loaded at first use.
#include <ibase.h>

namespace db {

struct FbApi {
    decltype(&isc_attach_database) attach_database;
    decltype(&isc_detach_database) detach_database;
    decltype(&isc_start_transaction) start_transaction;
    decltype(&isc_commit_retaining) commit_retaining;
    decltype(&isc_commit_transaction) commit_transaction;
    decltype(&isc_rollback_retaining) rollback_retaining;
    decltype(&isc_rollback_transaction) rollback_transaction;
    decltype(&isc_dsql_allocate_statement) dsql_allocate_statement;
    decltype(&isc_dsql_prepare) dsql_prepare;
    decltype(&isc_dsql_describe) dsql_describe;
    decltype(&isc_dsql_describe_bind) dsql_describe_bind;
    decltype(&isc_dsql_execute) dsql_execute;
    decltype(&isc_dsql_execute2) dsql_execute2;
    decltype(&isc_dsql_fetch) dsql_fetch;
    decltype(&isc_dsql_free_statement) dsql_free_statement;
    decltype(&isc_dsql_sql_info) dsql_sql_info;
    decltype(&isc_dsql_execute_immediate) dsql_execute_immediate;
    decltype(&isc_open_blob2) open_blob2;
    decltype(&isc_get_segment) get_segment;
    decltype(&isc_close_blob) close_blob;
    decltype(&fb_interpret) interpret;
    decltype(&isc_sqlcode) sqlcode;
    decltype(&isc_sql_interprete) sql_interprete;
    decltype(&isc_vax_integer) vax_integer;
};

// Loads the client library on first call; throws util::Error
// "None of the dynamic libraries can be found: ..." when none loads.
const FbApi &fbapi();

} // namespace db
