#pragma once
// A small line format of the files version 1.1.0 kept for itself (draft, kept records):
// a header line, then one line per entry of tab-separated fields (the first is
// the key; every line has one), then "END". Any byte of a field survives; a
// file cut off anywhere is recognised as such.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

using KeyedLine = std::vector<std::string>;

std::string writekeyed(std::string_view header, const std::vector<KeyedLine> &lines);
// Nothing when the text does not start with `header` or is not complete.
std::optional<std::vector<KeyedLine>> readkeyed(std::string_view header, std::string_view text);

} // namespace util
