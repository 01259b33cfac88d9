#pragma once
// What a statement yields: rows of values, every value as text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {

using Value = std::optional<std::string>; // nullopt: SQL NULL
using Row = std::vector<Value>;

struct Column {
    std::string name;
    bool comparable = true; // false for BLOBs and raw bytes
};

struct ResultSet {
    std::vector<Column> columns;
    std::vector<Row> rows;
    // Rows an INSERT, UPDATE or DELETE changed, as the server counts them (-1:
    // not such a statement): an UPDATE that found no row changed nothing.
    std::int64_t affected = -1;
};

} // namespace db
