#pragma once
// Byte-string helpers for the server link: field splitting and password scrambling.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// Cuts `text` into fields at `delimiter`. Blanks stay inside fields; control
// characters (1..31) are skipped between fields and end an unquoted field; a
// field opening with '"' runs to the matching quote ("" inside stands for one
// quote). A NUL byte ends the text. Never fails.
std::vector<std::string> splitdelimited(std::string_view text, char delimiter);
// The same into `fields`, reusing its strings' storage (for payload after payload).
void splitdelimited(std::string_view text, char delimiter, std::vector<std::string> &fields);

// XORs every byte with `key`; applying it twice gives the text back.
std::string xorbytes(std::string_view text, std::uint8_t key);

} // namespace util
