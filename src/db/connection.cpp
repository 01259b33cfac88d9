/*
 * Keeps one Firebird attachment with one long-lived transaction and runs SQL on it. connect()
 * attaches, starts the transaction and reads which database answered; query() and execute() first
 * go through ensureAttached(), which attaches again if the handle is gone. Changes stay in the
 * transaction until a retaining commit or rollback, which leaves the handle in use, while
 * queryOnce() works in a short transaction of its own. open_ says that the caller wants a
 * connection and h_->db whether there is one, so the two can differ after a loss. checkThread()
 * keeps the database work off one refused thread, and answered() beats the pulse when a call has
 * returned.
 */
#include "db/connection.h"

#include "db/fbapi.h"
#include "db/statement.h"
#include "db/status.h"
#include "util/ascii.h"
#include "util/errors.h"
#include "util/messages.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <list>

namespace db {

// Statements are kept prepared for reuse: a save's insert has the same text
// every time. The update's text changes with its values, so only a few are kept.
struct Connection::Handles {
    // Statements are given the addresses of `db` and `tr`, so this object must stay in place while
    // any are kept. Zero means no attachment or no transaction.
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    std::list<std::pair<std::string, std::unique_ptr<Statement>>> prepared; // most recent first
    static constexpr std::size_t keep = 8;

    Pulse *pulse = nullptr;

    ResultSet run(std::string_view sql, const std::vector<Value> &params)
    {
        // The SQL text is the key, compared exactly; a difference of one space makes another
        // statement.
        auto it = std::find_if(prepared.begin(), prepared.end(),
                               [&](const auto &p) { return p.first == sql; });
        if (it == prepared.end()) {
            // The new statement goes to the front, and a ninth one pushes out the one unused for
            // longest. If creating it throws, the list is unchanged.
            prepared.emplace_front(std::string(sql), std::make_unique<Statement>(fbapi(), &db, &tr, sql, pulse));
            if (prepared.size() > keep)
                prepared.pop_back();
        } else if (it != prepared.begin()) {
            // Relinks the node, so the statement moves to the front without being prepared again.
            prepared.splice(prepared.begin(), prepared, it);
        }
        try {
            return prepared.front().second->run(params);
        } catch (...) {
            prepared.pop_front(); // a failed statement is prepared anew next time
            throw;
        }
    }
};

namespace {
// Read committed lets the long-lived transaction see what others commit meanwhile. With nowait a
// lock conflict fails at once instead of holding the caller.
const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                    isc_tpb_nowait};

std::string dpb(const std::string &user, const std::string &password, int connectTimeout,
                const std::string &wireCrypt)
{
    std::string d;
    d.push_back(isc_dpb_version1);
    // Each item is a tag, one length byte and the text. One byte can count to 255 at most, so
    // length and text are cut at the same point.
    auto add = [&d](char tag, const std::string &v) {
        d.push_back(tag);
        d.push_back(char(std::min<size_t>(v.size(), 255)));
        d.append(v.substr(0, 255));
    };
    if (!user.empty())
        add(isc_dpb_user_name, user);
    if (!password.empty())
        add(isc_dpb_password, password);
    d.push_back(isc_dpb_sql_dialect);
    d.push_back(4);
    // The explicit length is needed: without it the string would end at the first zero byte. The
    // four bytes are the number 3, lowest byte first.
    d.append(std::string("\x03\x00\x00\x00", 4));
    // A host that never answers the connect holds the attach for Firebird's
    // whole time-out (180 s by default): keep it to the caller's deadline.
    d.push_back(isc_dpb_connect_timeout);
    d.push_back(4);
    // The minimum of 1 also keeps a negative value from turning into a huge unsigned one. The
    // bytes go lowest first: 300 becomes 2C 01 00 00.
    const auto t = std::uint32_t(std::max(1, connectTimeout));
    for (int shift = 0; shift < 32; shift += 8)
        d.push_back(char((t >> shift) & 0xFF));
    // The attachment's own firebird.conf line, as the client library reads it.
    if (!wireCrypt.empty())
        add(isc_dpb_config, "WireCrypt = " + wireCrypt);
    return d;
}
} // namespace

void Connection::checkThread() const
{
    // A default-constructed id means that no thread is refused.
    if (refused_ == std::thread::id{} || refused_ != std::this_thread::get_id())
        return;
    // The window's thread must never wait on the network.
    assert(!"a database call on the window's thread");
    // Reached in builds where assert is compiled out.
    throw util::Error("Datenbankzugriff im Fensterthread verweigert");
}

void Connection::answered() const
{
    if (pulse_)
        pulse_->beat();
}

Connection::Connection() : h_(std::make_unique<Handles>()) {}

Connection::~Connection()
{
    // close() can throw from checkThread(), and an exception must not leave a destructor.
    try {
        close();
    } catch (...) {
        // Nothing can be reported any more at program end.
    }
}

std::string Connection::connectionString() const
{
    return host_.empty() ? path_ : host_ + ":" + path_;
}

void Connection::setConnectionString(const std::string &cs)
{
    const auto colon = cs.find(':');
    // A colon at position 1 is taken for a drive letter, so "C:\data.fdb" stays a local path.
    // "server:C:\data.fdb" splits at the first colon, and the path keeps its own.
    if (colon != std::string::npos && colon > 1) {
        host_ = cs.substr(0, colon);
        path_ = cs.substr(colon + 1);
    } else {
        host_.clear();
        path_ = cs;
    }
}

bool Connection::connected() const { return open_; }

bool Connection::attached() const { return h_->db != 0; }

// Expects that no attachment is held. It ends either with attachment, transaction and identity in
// place or with an exception and both handles at zero.
void Connection::attach()
{
    checkThread();
    const FbApi &api = fbapi();
    Status st{};
    const std::string cs = connectionString();
    const std::string params = dpb(user_, password_, connectTimeout_, wireCrypt_);
    h_->pulse = pulse_;
    const ISC_STATUS attached = api.attach_database(st, short(cs.size()), cs.c_str(), &h_->db,
                                                    short(params.size()), params.data());
    answered();
    if (attached) {
        h_->db = 0;
        try {
            // Thrown and caught at once to get at the error code: only the encryption mismatch
            // gets a new text, other errors pass unchanged.
            fail(api, st);
        } catch (const Error &e) {
            // Client and server disagree on encryption: said as what to change, with Firebird's own words.
            if (e.code() != isc_wirecrypt_incompatible)
                throw;
            const bool required = util::equalsNoCase(wireCrypt_, "Required");
            throw Error(util::format(required ? util::msg::wireCryptNotOffered : util::msg::wireCryptDemanded, e.what()),
                        e.attachmentLost(), false, e.code());
        }
    }
    const ISC_STATUS started = api.start_transaction(st, &h_->tr, 1, &h_->db, int(sizeof tpb), tpb);
    answered();
    if (started) {
        // A status of its own, so that the detach does not overwrite the error in `st` that fail()
        // reports afterwards.
        Status ignore{};
        api.detach_database(ignore, &h_->db);
        h_->db = 0;
        h_->tr = 0;
        fail(api, st);
    }
    try {
        readIdentity();
    } catch (...) {
        // Without this, a failed identity query would leave an attachment open that the caller
        // believes was never made.
        dropAttachment();
        throw;
    }
}

// Differing creation dates settle it. After that the database's own name decides if both sides
// know it, so one database reached through two connection strings counts as the same; the strings
// are compared only when a name is missing.
bool sameDatabase(const Identity &kept, const Identity &here)
{
    if (kept.created != here.created)
        return false;
    if (!kept.name.empty() && !here.name.empty())
        return kept.name == here.name;
    return kept.connection == here.connection;
}

void Connection::readIdentity()
{
    // Uses queryOnce() because query() would refuse here: during the first connect open_ is still
    // false.
    const ResultSet rs = queryOnce("SELECT d.MON$CREATION_DATE, a.MON$ATTACHMENT_ID, a.MON$TIMESTAMP, "
                                   "d.MON$DATABASE_NAME "
                                   "FROM MON$DATABASE d CROSS JOIN MON$ATTACHMENTS a "
                                   "WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    identity_ = {connectionString(), {}, {}};
    attachment_ = {};
    // Without a row the identity consists of the connection string alone, and the attachment's id
    // stays empty.
    if (rs.rows.empty())
        return;
    const Row &r = rs.rows[0];
    identity_.created = r[0].value_or("");
    attachment_ = {r[1].value_or(""), r[2].value_or("")};
    identity_.name = r[3].value_or("");
}

// Attaches and tells onAttach how long it took, on success and on failure alike.
void Connection::attachTold(bool again)
{
    const std::int64_t started = Pulse::nowMs();
    AttachEvent event;
    event.again = again;
    try {
        attach();
    } catch (const std::exception &e) {
        event.ms = Pulse::nowMs() - started;
        // Points to the exception being handled, so it is valid only during the callback; a
        // listener must copy what it wants to keep.
        event.failure = &e;
        if (onAttach)
            onAttach(*this, event);
        throw;
    }
    event.ms = Pulse::nowMs() - started;
    if (onAttach)
        onAttach(*this, event);
}

void Connection::connect()
{
    if (connected())
        return;
    attachTold(false);
    // Set after the attach has succeeded, so a failure leaves the connection closed, and before
    // the hook, so that the hook can already run queries.
    open_ = true;
    if (afterConnect)
        afterConnect();
}

void Connection::dropAttachment()
{
    // Whatever is left of the old attachment: its statements, its transaction
    // (nothing of it was committed) and the attachment itself. Failures are
    // expected here, the server being gone.
    h_->prepared.clear();
    if (!h_->db)
        return;
    const FbApi &api = fbapi();
    Status ignore{};
    if (h_->tr)
        api.rollback_transaction(ignore, &h_->tr);
    // Cleared even if the rollback failed, since the handle means nothing once its attachment is
    // gone.
    h_->tr = 0;
    api.detach_database(ignore, &h_->db);
    h_->db = 0;
}

// open_ is not touched: if attaching fails, the handle stays zero and the next ensureAttached()
// tries again.
void Connection::reattach()
{
    checkThread();
    dropAttachment();
    attachTold(true);
    if (afterReattach)
        afterReattach();
}

void Connection::ensureAttached()
{
    checkThread();
    if (!open_)
        throw util::Error("Not connected");
    // Looks at the handle only and sends nothing, so a server that has gone away is noticed by the
    // next statement and not here.
    if (!attached())
        reattach();
}

void Connection::close()
{
    // Returns before the thread check, so closing a connection that is not open is allowed on any
    // thread.
    if (!connected())
        return;
    checkThread();
    open_ = false;
    h_->prepared.clear();
    if (!h_->db)
        return;
    const FbApi &api = fbapi();
    Status st{};
    if (h_->tr) {
        // A commit that is not wanted or that fails ends in a rollback. It calls the API directly,
        // so commitGate and beforeCommit do not run here.
        const bool committed = commitOnClose_ && api.commit_transaction(st, &h_->tr) == 0;
        if (!committed) {
            Status ignore{};
            api.rollback_transaction(ignore, &h_->tr);
        }
    }
    h_->tr = 0;
    api.detach_database(st, &h_->db);
    h_->db = 0;
}

void Connection::execute(std::string_view sql, const std::vector<Value> &params, Commit commit)
{
    ensureAttached();
    if (beforeStatement)
        beforeStatement(sql);
    // Prepared and executed in one call: a statement that yields no rows is mostly
    // run once with its text (the update carries its values as literals).
    const FbApi &api = fbapi();
    Parameters bound(params);
    // Room for at least one entry even without parameters; the next line sets the true count,
    // which may be 0.
    Sqlda in(short(std::max<size_t>(1, bound.size())));
    in.da()->sqld = short(bound.size());
    bound.bind(in.da());
    // A string_view need not end in a zero byte. The call gets length 0 and therefore reads up to
    // the terminator.
    const std::string text(sql);
    Status st{};
    const ISC_STATUS executed = api.dsql_execute_immediate(st, &h_->db, &h_->tr, 0, text.c_str(), SQL_DIALECT_V6,
                                                           params.empty() ? nullptr : in.da());
    answered();
    if (executed)
        fail(api, st, sql);
    // Reached only if the statement succeeded. With any other value the change stays open in the
    // long-lived transaction until a later commit or rollback.
    if (commit == Commit::Retaining)
        commitRetaining();
}

ResultSet Connection::query(std::string_view sql, const std::vector<Value> &params)
{
    ensureAttached();
    if (beforeStatement)
        beforeStatement(sql);
    return h_->run(sql, params);
}

// Needs an existing attachment and never makes one, which lets attach() use it through
// readIdentity() without calling itself.
ResultSet Connection::queryOnce(std::string_view sql, const std::vector<Value> &params)
{
    checkThread();
    if (!attached())
        throw util::Error("Not connected");
    if (beforeStatement)
        beforeStatement(sql);
    const FbApi &api = fbapi();
    Status st{};
    isc_tr_handle tr = 0;
    const ISC_STATUS started = api.start_transaction(st, &tr, 1, &h_->db, int(sizeof tpb), tpb);
    answered();
    if (started)
        fail(api, st);
    ResultSet rs;
    try {
        // Lives inside the try block, so the statement is released before its transaction is
        // committed or rolled back.
        Statement stmt(api, &h_->db, &tr, sql, pulse_);
        rs = stmt.run(params);
    } catch (...) {
        Status ignore{};
        api.rollback_transaction(ignore, &tr);
        throw;
    }
    const ISC_STATUS committed = api.commit_transaction(st, &tr);
    answered();
    if (committed) {
        Status ignore{};
        api.rollback_transaction(ignore, &tr);
        fail(api, st, sql);
    }
    return rs;
}

void Connection::commitRetaining()
{
    checkThread();
    // Both hooks run before anything is sent, the gate first; if either throws, nothing is
    // committed and the transaction stays open.
    if (commitGate)
        commitGate();
    if (beforeCommit)
        beforeCommit();
    const FbApi &api = fbapi();
    Status st{};
    const ISC_STATUS committed = api.commit_retaining(st, &h_->tr);
    answered();
    if (committed)
        fail(api, st, {}, true);
}

// Undoes what was not yet committed but keeps the transaction handle, so the kept statements
// remain usable.
void Connection::rollbackRetaining()
{
    checkThread();
    const FbApi &api = fbapi();
    Status st{};
    const ISC_STATUS rolled = api.rollback_retaining(st, &h_->tr);
    answered();
    if (rolled)
        fail(api, st);
}

void Connection::createDatabase(const std::string &connectionString, const std::string &user,
                                const std::string &password)
{
    const FbApi &api = fbapi();
    // Doubles each quote inside the text, because a single one would end the SQL literal: a'b
    // becomes 'a''b'.
    auto quoted = [](const std::string &v) {
        std::string out = "'";
        for (char c : v) {
            if (c == '\'')
                out.push_back('\'');
            out.push_back(c);
        }
        return out + "'";
    };
    const std::string sql = "CREATE DATABASE " + quoted(connectionString) + " USER " +
                            quoted(user) + " PASSWORD " + quoted(password) +
                            " PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE";
    Status st{};
    // Handles of its own, so an attachment held in h_ is not affected.
    isc_db_handle dbh = 0;
    isc_tr_handle trh = 0;
    if (api.dsql_execute_immediate(st, &dbh, &trh, 0, sql.c_str(), SQL_DIALECT_V6, nullptr))
        fail(api, st);
    // Creating a database also attaches to it; that attachment is not kept.
    api.detach_database(st, &dbh);
}

} // namespace db
