// A stored row opened to be corrected: the mask's patient, with its row
// known from the start and the row's values as loaded for its first try, so
// that the save changes that row only while it still holds them.
#include "state/journal_internal.h"
#include "log/events.h"
#include "util/messages.h"
#include "util/wallclock.h"

#include <QDateTime>

namespace state {

using detail::utf8;

Patient Journal::openCorrection(const std::string &deploymentNumber, const std::string &rowId,
                                const util::Values &loaded, const db::Identity &attached)
{
    std::lock_guard lock(m_);
    Patient p;
    p.station = options_.station;
    p.correction = true;
    p.deploymentNumber = deploymentNumber;
    p.savedAt = QDateTime::fromMSecsSinceEpoch(util::wallClockMs()).toString(Qt::ISODate).toStdString();
    p.values = loaded;
    p.database = attached;
    p.row = {rowId, {}, {Written{deploymentNumber, loaded}}};
    guarded(util::msg::journalCorrectionStep, [&] {
        transact(Sync::Full, [&](sqlite::Database &d) {
            freshLocked(); // what the mask held before goes as with "Neu"
            writePatient(d, p, Stage::RowNoted, p.station);
            writeWritten(p.number, p.row.written);
        });
    });
    p.stage = Stage::RowNoted;
    return p;
}

void Journal::rebase(Patient &p, const util::Values &rowNow)
{
    std::lock_guard lock(m_);
    Patient based = p;
    based.row.written = {Written{p.deploymentNumber, rowNow}};
    based.row.attachment = {};
    guarded(util::msg::journalCorrectionStep, [&] {
        transact(Sync::Full, [&](sqlite::Database &d) {
            writePatient(d, based, based.stage, based.station);
            writeWritten(based.number, based.row.written);
        });
    });
    p = based;
}

void Journal::setCorrectionNotice(bool on)
{
    std::lock_guard lock(m_);
    options_.correctionNotice = on;
}

} // namespace state
