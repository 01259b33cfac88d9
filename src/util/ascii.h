#pragma once
// Letter case folded for the ASCII letters only, as every name comparison of the program does.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace util {

constexpr char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

constexpr bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// The name with its ASCII letters in lower case: a key under which names that
// differ only in that case meet.
inline std::string foldedAscii(std::string_view name)
{
    std::string out(name);
    for (char &c : out)
        c = lowerAscii(c);
    return out;
}

// Letters to change (insert, remove, replace) to turn one name into the other,
// case folded as above: how near a misspelt name is to a known one.
inline std::size_t distanceNoCase(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (lowerAscii(a[i - 1]) == lowerAscii(b[j - 1]) ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

} // namespace util
