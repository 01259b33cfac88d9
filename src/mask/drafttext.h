#pragma once
// The text of a draft: what the mask's fields held, written so that any byte of
// a value (line breaks of a memo included) comes back unchanged.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mask {

struct Draft {
    std::string fingerprint; // of the mask the values belong to
    std::string savedAt;     // local time, "yyyy-MM-ddTHH:mm:ss"
    // Control name and value, in mask order.
    std::vector<std::pair<std::string, std::string>> values;

    bool operator==(const Draft &) const = default;
};

std::string writedraft(const Draft &draft);
// Nothing when the text is not a draft (another program's file, cut off).
std::optional<Draft> readdraft(std::string_view text);

// What a draft becomes when its patient is stored but the file could not be
// removed: never restored.
std::string donedraft();
bool isdonedraft(std::string_view text);

// A short fingerprint of a text, as 16 hex digits (FNV-1a, 64 bits).
std::string fingerprintOf(std::string_view text);

} // namespace mask
