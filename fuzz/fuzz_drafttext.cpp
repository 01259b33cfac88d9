// The draft reader on any text, and the writer on any draft. A draft that reads
// is written again and reads as the same draft; any draft written reads back
// unchanged; a written draft cut off anywhere is refused.
#include "fuzzbytes.h"
#include "mask/drafttext.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (const auto draft = mask::readdraft(text)) {
        if (mask::readdraft(mask::writedraft(*draft)) != draft)
            std::abort();
    }

    fuzzbytes::Bytes bytes(text);
    mask::Draft draft;
    draft.fingerprint = bytes.piece();
    draft.savedAt = bytes.piece();
    while (!bytes.empty()) {
        std::string name = bytes.piece();
        draft.values.emplace_back(std::move(name), bytes.piece());
    }
    const std::string written = mask::writedraft(draft);
    if (mask::readdraft(written) != draft)
        std::abort();
    if (fuzzbytes::someCutReads(written, [](std::string_view cut) { return mask::readdraft(cut); }))
        std::abort();
    return 0;
}
