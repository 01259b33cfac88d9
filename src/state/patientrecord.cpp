/*
 * Works out a record's stage from its content alone: the waiting, notice and stored forms are
 * tried in that order and the first match wins. Text that fits none, like a file that cannot be
 * read, stays Unreadable.
 */
#include "state/patientrecord.h"

#include "state/noticestore.h"
#include "state/privatefile.h"

namespace state {

PatientRecord readrecord(std::string_view text)
{
    PatientRecord r;
    if (auto w = readwaiting(text)) {
        r.stage = w->rowId.empty() ? Stage::ToStore : Stage::RowNoted;
        r.waiting = std::move(*w);
    } else if (auto n = readnotice(text)) {
        r.stage = Stage::NoticeOwed;
        r.number = std::move(*n);
    } else if (isstoredmark(text)) {
        r.stage = Stage::Done;
    }
    return r;
}

PatientRecord readrecordfile(const QString &file)
{
    const auto bytes = readwhole(file);
    return bytes ? readrecord(std::string_view(bytes->constData(), size_t(bytes->size()))) : PatientRecord{};
}

} // namespace state
