#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace util {

// The platform's text-to-integer conversion: leading blanks (0x20 only) are
// skipped; then either an optionally signed decimal number within 32 bits, or
// a hexadecimal number after "$", "x", "X", "0x" or "0X" (no sign, up to 32 bits,
// taken as signed). Nothing may follow. Returns nothing when a rule is broken.
std::optional<std::int32_t> strtoint(std::string_view text);

// strtoint, throwing "'%s' ist kein gültiger Integerwert" on failure.
std::int32_t strtointOrThrow(std::string_view text);

} // namespace util
