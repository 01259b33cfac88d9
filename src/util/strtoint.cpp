/*
 * Converts text to a 32-bit integer by hand, first settling the prefix and then reading digits to
 * the end of the text. Both branches gather the number in 64 bits and test the limit after each
 * digit, so the sum cannot overflow however many digits follow. Failure is an empty result;
 * strtointOrThrow turns it into an Error that quotes the text.
 */
#include "util/strtoint.h"

#include "util/errors.h"
#include "util/messages.h"

namespace util {

namespace {
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::optional<std::int32_t> strtoint(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (i == s.size())
        return std::nullopt;

    bool hex = false;
    if (s[i] == '$' || s[i] == 'x' || s[i] == 'X') {
        hex = true;
        ++i;
    } else if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    if (hex) {
        // A prefix without digits, such as "$" or "0x", is no number.
        if (i == s.size())
            return std::nullopt;
        std::uint64_t v = 0;
        for (; i < s.size(); ++i) {
            int d = hexDigit(s[i]);
            if (d < 0)
                return std::nullopt;
            v = v * 16 + static_cast<unsigned>(d);
            if (v > 0xFFFFFFFFull)
                return std::nullopt;
        }
        // The bits are kept and read as signed: "$FFFFFFFF" gives -1 and "$80000000" gives
        // -2147483648.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }

    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    // Refuses a sign standing alone; a blank after the sign fails at the digit test below.
    if (i == s.size())
        return std::nullopt;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
        // Lets through 2147483648, one more than the largest positive value, because "-2147483648"
        // is valid; without a minus sign the test after the loop refuses it.
        if (v > 2147483648LL)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL)
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

std::int32_t strtointOrThrow(std::string_view text)
{
    if (auto v = strtoint(text))
        return *v;
    throw Error(format(msg::invalidInteger, text));
}

} // namespace util
