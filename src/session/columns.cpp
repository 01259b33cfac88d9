#include "session/columns.h"

#include "util/ascii.h"
#include "util/messages.h"

namespace session {

Columns columnsOf(db::Connection &database, const std::string &table)
{
    const db::ResultSet rs = database.query(
        "SELECT TRIM(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, COALESCE(f.RDB$FIELD_SUB_TYPE, 0), "
        "COALESCE(f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH, 0) "
        "FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
        "WHERE rf.RDB$RELATION_NAME = ? ORDER BY rf.RDB$FIELD_POSITION",
        {table});
    Columns out;
    for (const db::Row &r : rs.rows)
        out[r[0].value_or("")] = {std::stoi(r[1].value_or("0")), std::stoi(r[2].value_or("0")),
                                  std::stoi(r[3].value_or("0"))};
    return out;
}

std::string typeName(const ColumnInfo &c)
{
    switch (c.type) {
    case 7: return "SMALLINT";
    case 8: return "INTEGER";
    case 16: return "BIGINT";
    case 10: return "FLOAT";
    case 27: return "DOUBLE PRECISION";
    case 12: return "DATE";
    case 13: return "TIME";
    case 35: return "TIMESTAMP";
    case 23: return "BOOLEAN";
    case 14: return "CHAR(" + std::to_string(c.length) + ")";
    case 37: return "VARCHAR(" + std::to_string(c.length) + ")";
    case 261: return "BLOB SUB_TYPE " + std::to_string(c.subType);
    default: return "Typ " + std::to_string(c.type);
    }
}

std::vector<std::string> mismatches(const std::vector<BoundField> &fields, const Columns &patients)
{
    std::vector<std::string> out;
    for (const BoundField &f : fields) {
        auto it = patients.begin();
        while (it != patients.end() && !util::equalsNoCase(it->first, f.column))
            ++it;
        if (it == patients.end())
            out.push_back(util::format(util::msg::fieldColumnMissing, f.label, f.column));
        else if (!it->second.text())
            out.push_back(util::format(util::msg::fieldColumnNotText, f.label, f.column, typeName(it->second)));
        else if (!it->second.unlimited() && !f.chosenOnly && f.maxLength > it->second.length)
            out.push_back(util::format(util::msg::fieldColumnTooShort, f.label, std::to_string(f.maxLength), f.column,
                                       std::to_string(it->second.length)));
    }
    return out;
}

} // namespace session
