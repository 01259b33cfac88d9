/*
 * Maps characters through one 32-entry table for the bytes 0x80 to 0x9F; everywhere else byte and
 * code point have the same number. Both directions use that table, so a changed entry takes effect
 * in both.
 */
#include "util/cp1252.h"


namespace util {

namespace {
// 0x80..0x9F; the unassigned ones keep their own value.
constexpr char32_t high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

char32_t cp1252ToUnicode(unsigned char b)
{
    if (b >= 0x80 && b <= 0x9F)
        return high[b - 0x80];
    return b;
}

bool unicodeToCp1252(char32_t cp, unsigned char &byte)
{
    // 0x80 to 0x9F is left to the table: U+0081 is found there, U+0080 is not and has no byte.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        byte = static_cast<unsigned char>(cp);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (high[i] == cp) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::string utf16ToCp1252(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        unsigned char b;
        out.push_back(unicodeToCp1252(c, b) ? static_cast<char>(b) : '?');
    }
    return out;
}

} // namespace util
