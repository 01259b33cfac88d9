/*
 * Converts a Draft to keyed lines and back, and hashes texts into fingerprints. Writing and
 * reading share one header and one line layout, so a change to either side must be matched on the
 * other. The marker for a finished draft has a header of its own and no lines.
 */
#include "mask/drafttext.h"

#include "util/keyedtext.h"

#include <cstdint>

namespace mask {

namespace {
constexpr std::string_view header = "ROZDRAFT 1";
} // namespace

std::string writedraft(const Draft &draft)
{
    std::vector<util::KeyedLine> lines{{"mask", draft.fingerprint}, {"time", draft.savedAt}};
    for (const auto &[name, value] : draft.values)
        lines.push_back({"field", name, value});
    return util::writekeyed(header, lines);
}

std::optional<Draft> readdraft(std::string_view text)
{
    const auto lines = util::readkeyed(header, text);
    if (!lines)
        return std::nullopt;
    Draft d;
    bool haveMask = false, haveTime = false;
    for (const util::KeyedLine &l : *lines) {
        // The size is tested before the items are read. A line of another shape rejects the whole
        // text, while a repeated "mask" line overwrites the earlier one.
        if (l.size() == 2 && l[0] == "mask") {
            d.fingerprint = l[1];
            haveMask = true;
        } else if (l.size() == 2 && l[0] == "time") {
            d.savedAt = l[1];
            haveTime = true;
        } else if (l.size() == 3 && l[0] == "field") {
            d.values.emplace_back(l[1], l[2]);
        } else {
            return std::nullopt;
        }
    }
    if (!haveMask || !haveTime)
        return std::nullopt;
    return d;
}

namespace {
constexpr std::string_view doneHeader = "ROZDRAFT DONE";
}

std::string donedraft() { return util::writekeyed(doneHeader, {}); }

bool isdonedraft(std::string_view text) { return util::readkeyed(doneHeader, text).has_value(); }

std::string fingerprintOf(std::string_view text)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Filled from the last digit backwards, so leading zeros stay: 0x2f gives fourteen zeros, then
    // "2f".
    for (int i = 15; i >= 0; --i, h >>= 4)
        out[std::size_t(i)] = digits[h & 0xF];
    return out;
}

} // namespace mask
