#include "state/lifelock.h"

#include <charconv>

namespace state {

unsigned long long lifePlace(std::string_view name)
{
    // "L" and 16 hexadecimal digits; the place stays below 2^62 so that every
    // system takes it as a file offset.
    if (name.size() != 17 || name[0] != 'L')
        return 0;
    unsigned long long place = 0;
    const auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), place, 16);
    if (ec != std::errc() || end != name.data() + name.size() || place == 0 || place >= (1ULL << 62))
        return 0;
    return place;
}

} // namespace state
