#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mask {

// The mask text as the builder takes it: every line, the last one included,
// ends in CR LF whatever break the file used; a NUL ends the text. `origin`, when
// given, receives for every character of the result its index in `raw` (both
// characters of a CR LF made from a single break point at that break).
std::string normalizelines(std::string_view raw, std::vector<std::size_t> *origin = nullptr);

// Reads the whole file as it stands; nothing when it cannot be opened.
std::optional<std::string> readrawfile(const std::string &path);

// Reads the whole file; nothing when it cannot be opened.
std::optional<std::string> readmaskfile(const std::string &path);

} // namespace mask
