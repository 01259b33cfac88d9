/*
 * Turns each waiting file into a Record, has save() store it and deletes the file afterwards. The
 * copy in `waiting` mirrors what the file says about the row's ID, and `note` keeps both in step
 * while save() runs. A failure ends the loop and is described in the report.
 */
#include "app/outboxdrain.h"

#include "app/patientsave.h"
#include "ui/qtext.h"
#include "util/errors.h"
#include "util/messages.h"

#include <QDir>

namespace patient {

DrainReport drainoutbox(db::Connection &database, state::Outbox &outbox,
                        const std::function<void(const std::string &)> &stored)
{
    DrainReport report;
    for (const QString &file : outbox.files()) {
        std::optional<state::WaitingRecord> waiting = outbox.read(file);
        if (!waiting) {
            report.failedFile = file;
            report.failure = util::format(util::msg::cannotOpenFile, ui::fromQ(QDir::toNativeSeparators(file)));
            return report;
        }
        Record record{waiting->deploymentNumber, waiting->assignments, waiting->unresolvedId};
        auto note = [&](const std::string &id) {
            if (waiting->unresolvedId == id)
                return;
            waiting->unresolvedId = id;
            // Throwing here makes save() roll back, so no row is committed whose ID the file does
            // not hold.
            if (!outbox.update(file, *waiting))
                throw util::Error(util::format(util::msg::cannotWriteFile, ui::fromQ(QDir::toNativeSeparators(file))));
        };
        try {
            save(database, record, note);
        } catch (const db::Error &e) {
            // If `note` wrote ID 18 and the database then refused the commit, the record's ID is
            // empty and 18 is taken out of the file again.
            if (record.unresolvedId != waiting->unresolvedId) {
                waiting->unresolvedId = record.unresolvedId;
                outbox.update(file, *waiting);
            }
            if (e.attachmentLost()) {
                report.unreachable = true;
                return report;
            }
            report.failedFile = file;
            report.failure = e.what();
            return report;
        } catch (const std::exception &e) {
            report.failedFile = file;
            report.failure = e.what();
            return report;
        }
        if (stored)
            stored(waiting->deploymentNumber);
        // Should the program end before this, the file still holds the ID, and the next drain
        // updates that row.
        outbox.remove(file);
        ++report.stored;
    }
    return report;
}

} // namespace patient
