#pragma once
// The filter of a list as the clerk types it: each typed word (separated by
// blanks) must stand in one of a row's columns; letters are compared with
// their ASCII case folded, every other byte (umlauts among them) as typed.
// Texts are the program's Windows-1252 bytes. Linear in the row's length
// for each word.
#include <string>
#include <string_view>
#include <vector>

namespace util {

// A row's columns, folded once, to be matched against many filters.
class FilterRow {
public:
    explicit FilterRow(const std::vector<std::string> &columns);
    const std::string &folded() const { return folded_; }

private:
    std::string folded_; // the columns, folded, each closed by a byte no column holds
};

class RowFilter {
public:
    explicit RowFilter(std::string_view typed);
    bool empty() const { return words_.empty(); }
    bool matches(const FilterRow &row) const;
    bool matches(const std::vector<std::string> &columns) const { return matches(FilterRow(columns)); }

private:
    std::vector<std::string> words_; // folded
};

} // namespace util
