#pragma once
// Windows-1252 <-> UTF-8/UTF-16 for the edges where text meets the window system.
#include <string>
#include <string_view>

namespace util {

// Every byte maps to one code point; the five unassigned bytes map to the C1
// control of the same value, so the conversion is lossless both ways.
char32_t cp1252ToUnicode(unsigned char byte);
// Returns false when the code point has no Windows-1252 byte.
bool unicodeToCp1252(char32_t cp, unsigned char &byte);

std::string cp1252ToUtf8(std::string_view text);
// Code points without a byte become '?'.
std::string utf8ToCp1252(std::string_view text);

} // namespace util
