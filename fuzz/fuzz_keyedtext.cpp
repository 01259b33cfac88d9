// The keyed-line reader on any text, and the writer on any lines. Whatever reads
// is written again to the same lines; whatever is written reads back unchanged;
// a written file cut off anywhere is refused.
#include "fuzzbytes.h"
#include "util/keyedtext.h"

#include <cstdlib>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size < 1)
        return 0;
    // The headers the client writes, a short one and none at all.
    static constexpr std::string_view headers[] = {"ROZDRAFT 1", "ROZOUTBOX 1", "H", ""};
    const std::string_view header = headers[data[0] % std::size(headers)];
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);

    if (const auto lines = util::readkeyed(header, text)) {
        const std::string again = util::writekeyed(header, *lines);
        if (util::readkeyed(header, again) != lines)
            std::abort();
    }

    // The same bytes as lines: a field count, then the fields (every line has its key).
    fuzzbytes::Bytes bytes(text);
    std::vector<util::KeyedLine> lines;
    while (!bytes.empty()) {
        util::KeyedLine line(1 + bytes.byte() % 4);
        for (std::string &field : line)
            field = bytes.piece();
        lines.push_back(std::move(line));
    }
    const std::string written = util::writekeyed(header, lines);
    if (util::readkeyed(header, written) != lines)
        std::abort();
    if (fuzzbytes::someCutReads(written, [&](std::string_view cut) { return util::readkeyed(header, cut); }))
        std::abort();
    return 0;
}
