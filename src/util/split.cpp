/*
 * Cuts a payload into fields in one pass and XORs byte strings. The splitter alternates between
 * reading one field and skipping the control characters and the delimiter behind it. It writes
 * into strings that are already in the vector and trims the vector at the end, so repeated calls
 * with the same vector need few allocations.
 */
#include "util/split.h"

namespace util {

namespace {
constexpr char quote = '"';

// The delimiter must not be one of these characters, as it would be skipped as a control before it
// could be seen as a delimiter.
bool isControl(unsigned char c) { return c >= 1 && c <= 31; }
} // namespace

std::vector<std::string> splitdelimited(std::string_view text, char delimiter)
{
    std::vector<std::string> fields;
    splitdelimited(text, delimiter, fields);
    return fields;
}

void splitdelimited(std::string_view text, char delimiter, std::vector<std::string> &fields)
{
    // Nothing after a NUL is looked at.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);

    std::size_t used = 0;
    // The returned reference holds only until the next call, since emplace_back may move the
    // strings.
    auto nextField = [&]() -> std::string & {
        if (used == fields.size())
            fields.emplace_back();
        std::string &f = fields[used++];
        f.clear();
        return f;
    };
    const std::size_t end = text.size();
    std::size_t i = 0;
    auto skipControls = [&] {
        while (i < end && isControl(static_cast<unsigned char>(text[i])))
            ++i;
    };

    skipControls();
    // A new turn starts a new field even without a delimiter in between: "a\nb" gives "a" and "b",
    // and so does a closed quoted "a" followed directly by b.
    while (i < end) {
        std::string &value = nextField();
        if (text[i] == quote) {
            ++i;
            bool closed = false;
            while (i < end) {
                if (text[i] == quote) {
                    if (i + 1 < end && text[i + 1] == quote) {
                        value.push_back(quote);
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value.push_back(text[i++]);
            }
            // An unterminated quoted field loses its last character.
            if (!closed && !value.empty())
                value.pop_back();
        } else {
            const std::size_t start = i;
            while (i < end && text[i] != delimiter && !isControl(static_cast<unsigned char>(text[i])))
                ++i;
            value.assign(text.substr(start, i - start));
        }

        skipControls();
        if (i < end && text[i] == delimiter) {
            // A delimiter as the last byte opens one more, empty field: "a," gives "a" and "".
            // With a control character behind it, as in "a,\n", there is only "a".
            if (i + 1 == end)
                nextField();
            ++i;
            skipControls();
        }
    }
    // Drops strings left from an earlier, longer payload; an empty text leaves no fields.
    fields.resize(used);
}

// A byte equal to the key becomes NUL, so the result has to be handled by its length;
// splitdelimited would stop at that byte.
std::string xorbytes(std::string_view text, std::uint8_t key)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ key);
    return out;
}

} // namespace util
