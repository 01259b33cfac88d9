#pragma once
// Windows-1252 <-> Unicode for the edges where text meets the window system.
#include <string>
#include <string_view>

namespace util {

// Every byte maps to one code point; the five unassigned bytes map to the C1
// control of the same value, so the conversion is lossless both ways.
char32_t cp1252ToUnicode(unsigned char byte);
// Returns false when the code point has no Windows-1252 byte.
bool unicodeToCp1252(char32_t cp, unsigned char &byte);
// UTF-16 text (as Qt holds it) in Windows-1252; what has no byte becomes "?".
std::string utf16ToCp1252(std::u16string_view text);

} // namespace util
