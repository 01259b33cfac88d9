/*
 * Finds the Firebird client library at run time and fills one table of function pointers that the
 * database code calls through. fbapi() does this on its first call, trying the platform's library
 * names in order, and hands out the same table afterwards. A library counts only if every function
 * in the list is found in it, so callers need not test single pointers.
 */
#include "db/fbapi.h"

#include "db/connection.h"
#include "util/dynlib.h"
#include "util/errors.h"
#include "util/messages.h"

#include <mutex>

namespace db {

// The order is the preference: the first name that loads and has all functions wins. The list is
// static, so the returned reference stays valid.
const std::vector<std::string> &clientLibraryNames()
{
#ifdef _WIN32
    static const std::vector<std::string> names{"fbclient21.dll", "fbclient.dll"};
#else
    static const std::vector<std::string> names{"libfbclient.so.2", "libfbclient.so"};
#endif
    return names;
}

namespace {
template <typename F> bool resolve(void *lib, const char *name, F &fn)
{
    fn = reinterpret_cast<F>(util::findsymbol(lib, name));
    return fn != nullptr;
}

// On success the library stays open on purpose, because the table's pointers lead into it.
bool load(FbApi &api)
{
    for (const std::string &name : clientLibraryNames()) {
        void *lib = util::openlibrary(name.c_str());
        if (!lib)
            continue;
        // The chain stops at the first function missing. Pointers already set from this library
        // are then stale, but the next candidate overwrites them, and fbapi() does not return the
        // table unless one candidate was complete.
        bool ok = resolve(lib, "isc_attach_database", api.attach_database) &&
                  resolve(lib, "isc_detach_database", api.detach_database) &&
                  resolve(lib, "isc_start_transaction", api.start_transaction) &&
                  resolve(lib, "isc_commit_retaining", api.commit_retaining) &&
                  resolve(lib, "isc_commit_transaction", api.commit_transaction) &&
                  resolve(lib, "isc_rollback_retaining", api.rollback_retaining) &&
                  resolve(lib, "isc_rollback_transaction", api.rollback_transaction) &&
                  resolve(lib, "isc_dsql_allocate_statement", api.dsql_allocate_statement) &&
                  resolve(lib, "isc_dsql_prepare", api.dsql_prepare) &&
                  resolve(lib, "isc_dsql_describe", api.dsql_describe) &&
                  resolve(lib, "isc_dsql_describe_bind", api.dsql_describe_bind) &&
                  resolve(lib, "isc_dsql_execute", api.dsql_execute) &&
                  resolve(lib, "isc_dsql_execute2", api.dsql_execute2) &&
                  resolve(lib, "isc_dsql_fetch", api.dsql_fetch) &&
                  resolve(lib, "isc_dsql_free_statement", api.dsql_free_statement) &&
                  resolve(lib, "isc_dsql_sql_info", api.dsql_sql_info) &&
                  resolve(lib, "isc_dsql_execute_immediate", api.dsql_execute_immediate) &&
                  resolve(lib, "isc_open_blob2", api.open_blob2) &&
                  resolve(lib, "isc_get_segment", api.get_segment) &&
                  resolve(lib, "isc_close_blob", api.close_blob) &&
                  resolve(lib, "fb_interpret", api.interpret) &&
                  resolve(lib, "isc_sqlcode", api.sqlcode) &&
                  resolve(lib, "isc_sql_interprete", api.sql_interprete) &&
                  resolve(lib, "isc_vax_integer", api.vax_integer);
        if (ok)
            return true;
        util::closelibrary(lib);
    }
    return false;
}
} // namespace

const FbApi &fbapi()
{
    static FbApi api{};
    static bool loaded = false;
    static std::mutex m;
    // Held during loading too, so two threads making the first call cannot fill the table at the
    // same time.
    std::lock_guard lock(m);
    if (!loaded) {
        // After a failure loaded stays false, so a later call searches again. The error lists the
        // names tried, for example "libfbclient.so.2, libfbclient.so".
        if (!load(api)) {
            std::string names;
            for (const std::string &n : clientLibraryNames())
                names += (names.empty() ? "" : ", ") + n;
            throw util::Error(util::format(util::msg::libraryNotFound, names));
        }
        loaded = true;
    }
    return api;
}

} // namespace db
