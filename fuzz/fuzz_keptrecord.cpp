// The readers of what version 1.1.0 kept in files (taken into the journal at
// the first start of this one), on any text. The
// assignment list of the first record version reads only where the save's own
// writer gives the same text back (so nothing but column names and quoted
// values gets through); a record or notice that reads is written again and
// reads the same; any record written reads back unchanged unless its number
// holds a control byte of the QAV link, and cut off anywhere it is refused.
#include "fuzzbytes.h"
#include "link/frames.h"
#include "state/oldrecords.h"
#include "util/assignments.h"

#include <cstdlib>

namespace {
void checkAssignments(std::string_view text)
{
    const auto values = util::readAssignmentList(text);
    if (!values)
        return;
    for (const util::FieldValue &v : *values) {
        if (!util::isPlainIdentifier(v.column))
            std::abort();
        if (util::unstorable(v.value))
            return; // refused at the drain, never written back
    }
    if (util::assignmentList(*values) != text)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    checkAssignments(text);
    if (const auto record = state::readwaiting(text)) {
        if (state::readwaiting(state::writewaiting(*record)) != record)
            std::abort();
    }
    if (const auto number = state::readnotice(text)) {
        if (state::readnotice(state::writenotice(*number)) != number)
            std::abort();
    }

    fuzzbytes::Bytes bytes(text);
    state::WaitingRecord r;
    for (std::string *field : {&r.deploymentNumber, &r.savedAt, &r.database, &r.databaseCreated, &r.rowId,
                               &r.attachmentId, &r.attachmentSince})
        *field = bytes.piece();
    while (!bytes.empty()) {
        std::string column = bytes.piece();
        r.values.push_back({std::move(column), bytes.piece()});
    }
    // A number that would end or begin a frame of the QAV link never reads.
    const bool fits = srvlink::fitsInFrame(r.deploymentNumber);
    const std::string written = state::writewaiting(r);
    if (state::readwaiting(written) != (fits ? std::optional(r) : std::nullopt))
        std::abort();
    if (fuzzbytes::someCutReads(written, [](std::string_view cut) { return state::readwaiting(cut); }))
        std::abort();
    if (state::readnotice(state::writenotice(r.deploymentNumber)) !=
        (fits ? std::optional(r.deploymentNumber) : std::nullopt))
        std::abort();
    return 0;
}
