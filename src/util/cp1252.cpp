/*
 * Converts text between Windows-1252, UTF-16 and UTF-8 one character at a time, all of it resting
 * on the two single-character functions. Bytes outside 0x80..0x9F equal their code points; those
 * inside go through the table, which is indexed one way and searched the other. utf16ToCp1252()
 * substitutes what it cannot map, while utf8ToCp1252() refuses the whole text.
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
    // 0x80..0x9F is left to the table: U+0081 is found there, U+0080 is not and so has no byte.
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
    // Works per UTF-16 unit, so a character held as a surrogate pair comes out as two "?".
    for (char16_t c : text) {
        unsigned char b;
        out.push_back(unicodeToCp1252(c, b) ? static_cast<char>(b) : '?');
    }
    return out;
}

std::string cp1252ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        const char32_t cp = cp1252ToUnicode(static_cast<unsigned char>(c));
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // Two bytes: 0xFC (U+00FC) becomes C3 BC.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            // Three bytes: 0x80 maps to U+20AC and becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::optional<std::string> utf8ToCp1252(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Unsigned, since a negative char would pass as below 0x80.
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        std::size_t n = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            n = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            n = 2;
        } else {
            return std::nullopt; // every Windows-1252 character fits three bytes
        }
        // i + n is the index of the character's last byte, which must exist before the loop reads
        // it.
        if (i + n >= text.size())
            return std::nullopt; // cut off
        for (std::size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        // The shortest form only: an overlong one would be a second spelling.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800))
            return std::nullopt;
        unsigned char byte;
        // Well-formed UTF-8 can still fail here: CE B1 is U+03B1, which has no byte.
        if (!unicodeToCp1252(cp, byte))
            return std::nullopt;
        out.push_back(static_cast<char>(byte));
        i += n + 1;
    }
    return out;
}

} // namespace util
