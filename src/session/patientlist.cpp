/*
 * Builds the two SELECT statements on PATIENTEN from one shared column list, in which ID comes
 * first and the mask's columns keep their order.
 */
#include "session/patientlist.h"

#include "util/assignments.h"
#include "util/errors.h"
#include "util/messages.h"

namespace session {

namespace {
std::string selected(const std::vector<std::string> &maskColumns)
{
    std::string sql = "SELECT ID";
    for (const std::string &c : maskColumns) {
        // Column names cannot be bound as parameters, so each must pass this check before it joins
        // the text.
        if (!util::isPlainIdentifier(c))
            throw util::Error(util::format(util::msg::fieldNotAColumn, c, c));
        sql += ", " + c;
    }
    return sql;
}
} // namespace

std::string patientListSql(const std::vector<std::string> &maskColumns)
{
    return selected(maskColumns) + " FROM PATIENTEN WHERE EINSATZNUMMER = ? ORDER BY ID DESC";
}

std::string patientRowSql(const std::vector<std::string> &maskColumns)
{
    return selected(maskColumns) + ", EINSATZNUMMER FROM PATIENTEN WHERE ID = ?";
}

} // namespace session
