#pragma once
// Windows-1252 <-> Unicode for the edges where text meets the window system.
#include <optional>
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

// Windows-1252 bytes as UTF-8 (for files that other tools read as text), and
// back. The way back is strict: nothing for text that is not UTF-8 or holds a
// character without a Windows-1252 byte, so a value edited from outside is
// never taken for another one.
std::string cp1252ToUtf8(std::string_view text);
std::optional<std::string> utf8ToCp1252(std::string_view text);

} // namespace util
