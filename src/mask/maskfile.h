#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace mask {

// The mask text as the builder takes it: every line, the last one included,
// ends in CR LF whatever break the file used; a NUL ends the text.
std::string normalizelines(std::string_view raw);

// Reads the whole file; nothing when it cannot be opened.
std::optional<std::string> readmaskfile(const std::string &path);

} // namespace mask
