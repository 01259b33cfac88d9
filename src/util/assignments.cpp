/*
 * Turns column and value pairs into pieces of SQL text and reads one such piece back. The three
 * list writers pass each pair through requireStorable() before appending it and quote values
 * through appendLiteral(), so quoting has one home. readAssignmentList() undoes assignmentList()
 * character by character and gives up at the first deviation.
 */
#include "util/assignments.h"

#include "util/errors.h"
#include "util/messages.h"

namespace util {

namespace {
constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Doubles each quote, so that it stays inside the literal instead of ending it: it's becomes
// 'it''s'.
void appendLiteral(std::string &out, std::string_view value)
{
    out.reserve(out.size() + value.size() + 2);
    out.push_back('\'');
    for (char c : value) {
        if (c == '\'')
            out.push_back('\'');
        out.push_back(c);
    }
    out.push_back('\'');
}

void requireStorable(const FieldValue &v)
{
    if (!isPlainIdentifier(v.column))
        throw Error(format(msg::notAColumnName, v.column));
    if (const auto why = unstorable(v.value))
        throw Error(format(msg::valueNotStorable, v.column, *why));
}
} // namespace

bool isPlainIdentifier(std::string_view name)
{
    if (name.empty() || !isLetter(name[0]))
        return false;
    for (char c : name)
        if (!isLetter(c) && !isDigit(c) && c != '_' && c != '$')
            return false;
    return true;
}

std::optional<std::string> unstorable(std::string_view value)
{
    if (value.find('\0') != std::string_view::npos)
        return std::string(msg::holdsNul);
    // Counted before quotes are doubled: a doubled quote is still one byte of the value.
    if (value.size() > literalLimit)
        return format(msg::tooLongToStore, std::to_string(value.size()), std::to_string(literalLimit));
    return std::nullopt;
}

std::string sqlLiteral(std::string_view value)
{
    // Makes no check of its own, unlike the list writers; unstorable() is the test for that.
    std::string out;
    appendLiteral(out, value);
    return out;
}

std::string assignmentList(const Values &values)
{
    std::string out;
    for (const FieldValue &v : values) {
        requireStorable(v);
        out += v.column;
        out += '=';
        appendLiteral(out, v.value);
        out += ',';
    }
    // The comma after the last item becomes the closing blank that the reader demands; an empty
    // list stays empty text.
    if (!out.empty())
        out.back() = ' ';
    return out;
}

std::string sameValues(const Values &values)
{
    std::string out;
    for (const FieldValue &v : values) {
        requireStorable(v);
        // Each condition starts with AND, so the result goes behind an existing condition; an
        // empty list adds none.
        out += " AND ";
        out += v.column;
        out += " = ";
        appendLiteral(out, v.value);
    }
    return out;
}

std::string sameAsRead(const Values &values)
{
    std::string out;
    for (const FieldValue &v : values) {
        requireStorable(v);
        out += " AND ";
        // The parentheses keep the OR within this one column; without them it would split the
        // whole AND chain.
        if (v.value.empty()) {
            out += "(" + v.column + " IS NULL OR " + v.column + " = '')";
            continue;
        }
        out += v.column;
        out += " = ";
        appendLiteral(out, v.value);
    }
    return out;
}

std::optional<Values> readAssignmentList(std::string_view text)
{
    Values out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t eq = text.find('=', i);
        if (eq == std::string_view::npos || eq + 1 >= text.size() || text[eq + 1] != '\'')
            return std::nullopt;
        FieldValue v;
        v.column = std::string(text.substr(i, eq - i));
        if (!isPlainIdentifier(v.column))
            return std::nullopt;
        i = eq + 2;
        for (;;) {
            if (i >= text.size())
                return std::nullopt;
            if (text[i] != '\'') {
                v.value.push_back(text[i++]);
                continue;
            }
            // Two quotes in a row are one quote of the value, a single one closes it.
            if (i + 1 < text.size() && text[i + 1] == '\'') {
                v.value.push_back('\'');
                i += 2;
                continue;
            }
            ++i; // the closing quote
            break;
        }
        out.push_back(std::move(v));
        if (i >= text.size())
            return std::nullopt; // the list ends with a blank
        if (text[i] == ' ') {
            if (i + 1 != text.size())
                return std::nullopt;
            return out;
        }
        if (text[i] != ',')
            return std::nullopt;
        // Another item must follow the comma: if the text ends here, the loop stops and the result
        // is nothing.
        ++i;
    }
    return std::nullopt; // empty, or cut off after a comma
}

} // namespace util
