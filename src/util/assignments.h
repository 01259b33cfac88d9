#pragma once
// Column assignments of a patient record as data, and the only road from them
// to SQL text: column names must be plain SQL names, values travel as quoted
// literals. The strict reader takes back exactly what the writer writes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

struct FieldValue {
    std::string column;
    std::string value;
    bool operator==(const FieldValue &) const = default;
};
using Values = std::vector<FieldValue>;

// A letter, then letters, digits, "_" or "$" (ASCII): the only column names a
// statement is ever built with.
bool isPlainIdentifier(std::string_view name);

// The longest value a string literal carries.
inline constexpr std::size_t literalLimit = 65535;

// Why a value cannot be stored as it is, or nothing: a NUL (the statement's
// text ends there) or more bytes than a literal holds.
std::optional<std::string> unstorable(std::string_view value);

// `value` as an SQL string literal: in single quotes, each quote doubled.
std::string sqlLiteral(std::string_view value);

// "COL='v',COL2='it''s' ": every value a quoted literal, the columns as named.
// Throws util::Error for a column that is not a plain name or a value that
// cannot be stored: nothing that does not read exactly so reaches a statement.
std::string assignmentList(const Values &values);

// " AND COL = 'v' AND ...": holds for a row exactly when its columns hold `values`.
std::string sameValues(const Values &values);

// The same, where a column that is NULL holds the empty text (as a mask reads
// a row): " AND (COL IS NULL OR COL = '') AND COL2 = 'v'".
std::string sameAsRead(const Values &values);

// The strict reader of an assignment list as assignmentList() (and earlier
// versions) wrote it: `COL='value'` items with doubled quotes, joined by ",",
// ended by one blank. Nothing for any other text.
std::optional<Values> readAssignmentList(std::string_view text);

} // namespace util
