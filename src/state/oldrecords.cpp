/*
 * Turns patient records, owed notices and stored marks into keyed text and back, each kind under a
 * header of its own. Reading is strict: a wrong key, a wrong field count or a number that does not
 * fit in a frame rejects the whole text rather than giving a partial record. readoldrecord() tries
 * the readers in turn and reports the stage the text stands for.
 */
#include "state/oldrecords.h"

#include "link/frames.h"
#include "util/keyedtext.h"

namespace state {

namespace {
constexpr std::string_view header = "ROZOUTBOX 2";
constexpr std::string_view headerV1 = "ROZOUTBOX 1";
// What a file that could not be removed after its record was stored becomes.
constexpr std::string_view storedMark = "ROZOUTBOX STORED";

// The first format has exactly four lines of two fields, in the order of the keys below. The
// database and attachment fields stay empty, as this format has no lines for them.
std::optional<WaitingRecord> readV1(std::string_view text)
{
    const auto lines = util::readkeyed(headerV1, text);
    if (!lines || lines->size() != 4)
        return std::nullopt;
    static constexpr const char *keys[] = {"number", "assignments", "row", "time"};
    for (std::size_t i = 0; i < 4; ++i)
        if ((*lines)[i].size() != 2 || (*lines)[i][0] != keys[i])
            return std::nullopt;
    // What the save wrote and nothing else: the list is read back as data.
    auto values = util::readAssignmentList((*lines)[1][1]);
    if (!values || !srvlink::fitsInFrame((*lines)[0][1]))
        return std::nullopt;
    WaitingRecord r;
    r.deploymentNumber = (*lines)[0][1];
    r.values = std::move(*values);
    r.rowId = (*lines)[2][1];
    r.savedAt = (*lines)[3][1];
    return r;
}

bool is(const util::KeyedLine &line, std::string_view key, std::size_t fields)
{
    return line.size() == fields && line[0] == key;
}
constexpr std::string_view noticeHeader = "ROZNOTICE 1";
} // namespace

// The order of the first four lines is part of the format: readwaiting finds them by position.
// Values follow, one line each, so a record with two of them has six lines.
std::string writewaiting(const WaitingRecord &r)
{
    std::vector<util::KeyedLine> lines{{"number", r.deploymentNumber},
                                       {"time", r.savedAt},
                                       {"database", r.database, r.databaseCreated, r.databaseName},
                                       {"row", r.rowId, r.attachmentId, r.attachmentSince}};
    for (const util::FieldValue &v : r.values)
        lines.push_back({"value", v.column, v.value});
    return util::writekeyed(header, lines);
}

std::optional<WaitingRecord> readwaiting(std::string_view text)
{
    if (text.starts_with(headerV1))
        return readV1(text);
    const auto lines = util::readkeyed(header, text);
    // Four lines are enough: a record may have no values at all.
    if (!lines || lines->size() < 4)
        return std::nullopt;
    const auto &l = *lines;
    // The database's own name came in after the first records of this format.
    if (!is(l[0], "number", 2) || !is(l[1], "time", 2) || !(is(l[2], "database", 3) || is(l[2], "database", 4)) ||
        !is(l[3], "row", 4))
        return std::nullopt;
    // The number goes into the patient's notice: it must stay one message.
    if (!srvlink::fitsInFrame(l[0][1]))
        return std::nullopt;
    // Filled by position in the order WaitingRecord declares its members, so reordering them there
    // would mix up fields here. The empty braces are the values, added below; a database line of
    // three fields leaves databaseName empty.
    WaitingRecord r{l[0][1], l[1][1], {}, l[2][1], l[2][2], l[3][1], l[3][2], l[3][3], l[2].size() > 3 ? l[2][3] : ""};
    for (std::size_t i = 4; i < l.size(); ++i) {
        if (!is(l[i], "value", 3))
            return std::nullopt;
        r.values.push_back({l[i][1], l[i][2]});
    }
    return r;
}

bool isstoredmark(std::string_view text) { return util::readkeyed(storedMark, text).has_value(); }

std::string writenotice(const std::string &deploymentNumber)
{
    return util::writekeyed(noticeHeader, {{"number", deploymentNumber}});
}

std::optional<std::string> readnotice(std::string_view text)
{
    const auto lines = util::readkeyed(noticeHeader, text);
    if (!lines || lines->size() != 1 || (*lines)[0].size() != 2 || (*lines)[0][0] != "number")
        return std::nullopt;
    // The number goes into a message to the QAV server: it must stay one message.
    if (!srvlink::fitsInFrame((*lines)[0][1]))
        return std::nullopt;
    return (*lines)[0][1];
}

std::string writestoredmark() { return util::writekeyed(storedMark, {}); }

// A text that none of the readers takes keeps the default stage, Unreadable.
OldRecord readoldrecord(std::string_view text)
{
    OldRecord r;
    if (auto w = readwaiting(text)) {
        // The row number decides between the two stages, and it has to be looked at before the
        // record is moved out on the next line.
        r.stage = w->rowId.empty() ? OldStage::ToStore : OldStage::RowNoted;
        r.waiting = std::move(*w);
    } else if (auto n = readnotice(text)) {
        r.stage = OldStage::NoticeOwed;
        r.number = std::move(*n);
    } else if (isstoredmark(text)) {
        r.stage = OldStage::Done;
    }
    return r;
}

} // namespace state
