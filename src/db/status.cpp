#include "db/status.h"

#include "db/redact.h"
#include "util/messages.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace db {

bool isAttachmentLost(long code)
{
    // Firebird's codes for an attachment that is gone (the server or the network
    // went away, the connection or the database was shut down) or that cannot be
    // made because the server is not reachable. Every other failure is the
    // statement's own and would fail again on a new attachment.
    static constexpr long lost[] = {
        isc_network_error,       // Unable to complete network request to host
        isc_net_connect_err,     // Failed to establish a connection
        isc_net_connect_listen_err,
        isc_net_read_err,        // Error reading data from the connection
        isc_net_write_err,       // Error writing data to the connection
        isc_net_server_shutdown, // the server is shutting down
        isc_lost_db_connection,  // Connection lost to database
        isc_conn_lost,           // Connection lost to pipe server
        isc_bad_db_handle,       // invalid database handle (no active connection)
        isc_shutdown,            // database shutdown
        isc_shutinprog,          // database shutdown in progress
        isc_att_shutdown,        // connection shutdown
        isc_connect_reject,      // no answer within the connect time-out, or refused
    };
    for (long c : lost)
        if (c == code)
            return true;
    return false;
}

namespace {
std::string statusText(const FbApi &api, const ISC_STATUS *status)
{
    std::string messages;
    char buf[1024];
    const ISC_STATUS *pv = status;
    while (api.interpret(buf, sizeof buf, &pv) > 0) {
        messages += ' ';
        messages += buf;
    }
    const ISC_LONG code = api.sqlcode(status);
    char explanation[512] = {};
    api.sql_interprete(short(code), explanation, sizeof explanation);
    return util::format(util::msg::sqlError, messages, std::to_string(code), explanation);
}

// Whether any error code of the status vector says the attachment is gone.
bool attachmentLost(const ISC_STATUS *status)
{
    for (const ISC_STATUS *p = status; *p != isc_arg_end;) {
        const ISC_STATUS kind = *p++;
        if (kind == isc_arg_gds && isAttachmentLost(long(*p)))
            return true;
        if (kind == isc_arg_cstring)
            p += 2; // length and pointer
        else
            ++p;
    }
    return false;
}

long firstCode(const ISC_STATUS *status)
{
    return status[0] == isc_arg_gds ? long(status[1]) : 0;
}

// Firebird's messages with every text it inserts hidden (a value that did not
// convert, a key that clashed, a file name): what may be kept in a log.
std::string bareText(const FbApi &api, const ISC_STATUS *status)
{
    static const char hidden[] = "\x85"; // an ellipsis
    ISC_STATUS copy[ISC_STATUS_LENGTH];
    std::copy(status, status + ISC_STATUS_LENGTH, copy);
    for (std::size_t i = 0; i < ISC_STATUS_LENGTH && copy[i] != isc_arg_end;) {
        const ISC_STATUS kind = copy[i];
        if (kind == isc_arg_cstring) {
            if (i + 2 < ISC_STATUS_LENGTH) {
                copy[i + 1] = ISC_STATUS(sizeof hidden - 1);
                copy[i + 2] = ISC_STATUS(reinterpret_cast<std::intptr_t>(hidden));
            }
            i += 3;
            continue;
        }
        if ((kind == isc_arg_string || kind == isc_arg_interpreted) && i + 1 < ISC_STATUS_LENGTH)
            copy[i + 1] = ISC_STATUS(reinterpret_cast<std::intptr_t>(hidden));
        i += 2;
    }
    std::string messages;
    char buf[1024];
    const ISC_STATUS *pv = copy;
    while (api.interpret(buf, sizeof buf, &pv) > 0) {
        if (!messages.empty())
            messages += ' ';
        messages += buf;
    }
    return "Firebird-Fehler " + std::to_string(firstCode(status)) + ": " + messages;
}
} // namespace

void fail(const FbApi &api, const ISC_STATUS *status, std::string_view sql, bool inCommit)
{
    const bool lost = attachmentLost(status);
    std::string text = statusText(api, status);
    if (!sql.empty())
        text += util::format(util::msg::sqlText, sql);
    rememberbare(text, bareText(api, status));
    throw Error(text, lost, inCommit, firstCode(status));
}

} // namespace db
