/*
 * Joins a row's columns into one folded string and searches it for each typed word, so a row
 * passes when every word is found, in whatever order. Both constructors fold alike, which the
 * plain byte search relies on.
 */
#include "util/rowfilter.h"

#include "util/ascii.h"

namespace util {

namespace {
// Between two columns: a word never reaches across it (no text holds it).
constexpr char columnEnd = '\x1f';
} // namespace

FilterRow::FilterRow(const std::vector<std::string> &columns)
{
    std::size_t size = 0;
    for (const std::string &c : columns)
        size += c.size() + 1;
    folded_.reserve(size);
    for (const std::string &c : columns) {
        for (char ch : c)
            folded_.push_back(ch == columnEnd ? ' ' : lowerAscii(ch));
        folded_.push_back(columnEnd);
    }
}

RowFilter::RowFilter(std::string_view typed)
{
    std::string word;
    for (char ch : typed) {
        if (ch == ' ' || ch == '\t') {
            if (!word.empty())
                words_.push_back(std::move(word));
            // A moved-from string has unspecified contents, so it is cleared before the next word.
            word.clear();
        } else {
            word.push_back(ch == columnEnd ? ' ' : lowerAscii(ch));
        }
    }
    if (!word.empty())
        words_.push_back(std::move(word));
}

bool RowFilter::matches(const FilterRow &row) const
{
    const std::string &text = row.folded();
    for (const std::string &w : words_)
        if (text.find(w) == std::string::npos)
            return false;
    // A filter without words passes every row.
    return true;
}

} // namespace util
