#pragma once
// Letter case folded for the ASCII letters only, as every name comparison of the program does.
#include <string>
#include <string_view>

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

} // namespace util
