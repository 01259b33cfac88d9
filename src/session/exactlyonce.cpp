#include "session/exactlyonce.h"

#include "util/assignments.h"
#include "util/messages.h"

#include <chrono>
#include <thread>

namespace patient {

void requireThisDatabase(const db::Connection &database, const db::Identity &kept)
{
    if (!kept.empty() && !db::sameDatabase(kept, database.identity()))
        throw OtherDatabase(util::format(util::msg::otherDatabase, kept.connection));
}

void fence(db::Connection &database, const db::Attachment &other, int waitMs)
{
    // An equal attachment is the one in use here, and deleting it would end this connection.
    if (other.empty() || other == database.attachment())
        return;
    database.ensureAttached();
    // The attach time makes sure that it is that very attachment and no other
    // that happens to carry the same number.
    database.queryOnce("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ? AND MON$TIMESTAMP = ?",
                       {other.id, other.since});
    // The entry is polled about every 20 ms, so at most 150 times with the default 3000. A wait of
    // 0 throws without looking.
    const auto until = db::Pulse::nowMs() + waitMs;
    while (db::Pulse::nowMs() < until) {
        const db::ResultSet rs = database.queryOnce("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ? "
                                                    "AND MON$TIMESTAMP = ?",
                                                    {other.id, other.since});
        if (rs.rows.empty() || rs.rows[0][0].value_or("0") == "0")
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw FenceUnconfirmed(util::msg::earlierTryOpen);
}

std::string holdsOneOf(const std::vector<state::Written> &tries, std::vector<db::Value> &params)
{
    std::string out;
    for (const state::Written &w : tries) {
        out += (out.empty() ? "(" : " OR ") + std::string("(EINSATZNUMMER = ?") + util::sameAsRead(w.values) + ")";
        params.push_back(w.deploymentNumber);
    }
    return out.empty() ? out : " AND " + out + ")";
}

std::optional<std::string> storedIn(db::Connection &database, const db::Identity &kept, const state::NotedRow &noted)
{
    requireThisDatabase(database, kept);
    try {
        fence(database, noted.attachment);
    } catch (const db::Error &e) {
        if (e.attachmentLost())
            throw;
        // Not allowed to end it (another account): what the row holds decides alone.
    }
    // Its ID alone proves nothing: a server that died may hand it out again.
    // The row must hold what one of the tries on it wrote.
    std::string sql = "SELECT EINSATZNUMMER FROM PATIENTEN WHERE ID = ?";
    std::vector<db::Value> params{noted.id};
    std::string tries;
    for (const state::Written &w : noted.written) {
        tries += (tries.empty() ? "" : " OR ") + std::string("(EINSATZNUMMER = ?") + util::sameValues(w.values) + ")";
        params.push_back(w.deploymentNumber);
    }
    if (!tries.empty())
        sql += " AND (" + tries + ")";
    auto found = [](const db::ResultSet &rs) -> std::optional<std::string> {
        if (rs.rows.empty())
            return std::nullopt;
        return rs.rows[0].empty() ? std::string() : rs.rows[0][0].value_or("");
    };
    try {
        return found(database.queryOnce(sql, params));
    } catch (const db::Error &e) {
        if (e.attachmentLost() || noted.written.empty())
            throw;
    }
    // A column of those tries is gone from the table since: the deployment decides.
    sql = "SELECT EINSATZNUMMER FROM PATIENTEN WHERE ID = ? AND EINSATZNUMMER IN (";
    params.resize(1);
    for (const state::Written &w : noted.written) {
        sql += params.size() > 1 ? ", ?" : "?";
        params.push_back(w.deploymentNumber);
    }
    return found(database.queryOnce(sql + ")", params));
}

} // namespace patient
