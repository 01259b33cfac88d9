#pragma once
// A table's columns as the database describes them, and what a mask's bound
// field needs of its column: that it is there, takes text, and holds what the
// field lets the clerk type.
#include "db/connection.h"

#include <map>
#include <string>
#include <vector>

namespace session {

struct ColumnInfo {
    int type = 0, subType = 0, length = 0; // RDB$FIELD_TYPE, _SUB_TYPE, characters
    bool text() const { return type == 14 || type == 37 || (type == 261 && subType == 1); }
    bool unlimited() const { return type == 261; }
};
using Columns = std::map<std::string, ColumnInfo>; // by name (upper case)

// Reads the columns of `table` (empty: no such table).
Columns columnsOf(db::Connection &database, const std::string &table);
// "INTEGER", "VARCHAR(80)", "BLOB SUB_TYPE 1", ...
std::string typeName(const ColumnInfo &c);

// A field of the mask that stores into a column.
struct BoundField {
    std::string column, label; // label as the clerk reads it (Windows-1252)
    int maxLength = 0;         // 0: no limit (or not an edit)
    bool chosenOnly = false;   // a check box or a drop-down list: its values are known and short
};
// What makes every save with such a field fail, one line for each field.
std::vector<std::string> mismatches(const std::vector<BoundField> &fields, const Columns &patients);

} // namespace session
