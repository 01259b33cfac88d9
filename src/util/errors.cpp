/*
 * Fills message patterns and finishes messages for display, working on bytes without regard to
 * their encoding.
 */
#include "util/errors.h"

namespace util {

std::string formatv(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(pattern.size() + 32);
    auto arg = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Both placeholders take the next argument as text. With none left they are copied as they
        // stand, surplus arguments are ignored, and inserted text is not searched for
        // placeholders.
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == 's' || pattern[i + 1] == 'd') && arg != args.end()) {
            out.append(*arg++);
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

std::string errorText(std::string_view message)
{
    std::string text(message);
    // Compared unsigned, so that bytes from 0x80 up also count as after "."; a closing "!" or ")"
    // sorts before it and stays bare.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text.push_back('.');
    return text;
}

} // namespace util
