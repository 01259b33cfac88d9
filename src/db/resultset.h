#pragma once
// What a statement yields: rows of values, every value as text.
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
};

} // namespace db
