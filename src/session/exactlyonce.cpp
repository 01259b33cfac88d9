/*
 * Finds out whether the row of an earlier try is stored, first trying to end the attachment that
 * wrote it. The order matters: while that attachment lives, a row not found now could still be
 * committed later.
 */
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

bool isStored(db::Connection &database, const PendingRow &pending)
{
    requireThisDatabase(database, pending.database);
    try {
        fence(database, pending.attachment);
    } catch (const db::Error &e) {
        // FenceUnconfirmed is not a db::Error, so it passes this handler and the row stays
        // undecided.
        if (e.attachmentLost())
            throw;
        // Not allowed to end it (another account): what the row holds still decides.
    }
    // A row with this ID but another deployment number counts as not stored.
    const db::ResultSet rs = database.queryOnce("SELECT ID FROM PATIENTEN WHERE ID = ? AND EINSATZNUMMER = ?" +
                                                    util::sameValues(pending.values),
                                                {pending.id, pending.deploymentNumber});
    return !rs.rows.empty();
}

} // namespace patient
