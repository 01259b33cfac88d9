#include "app/patientsave.h"

namespace patient {

std::string save(db::Connection &database, const std::string &deploymentNumber,
                 const std::string &assignments)
{
    const db::ResultSet inserted = database.query(insertSql, {deploymentNumber});
    try {
        const std::string id =
            inserted.rows.empty() || inserted.rows[0].empty() ? std::string()
                                                              : inserted.rows[0][0].value_or("");
        // The ID is a parameter: equality finds exactly the new row through its key.
        database.execute("UPDATE PATIENTEN SET " + assignments + " WHERE ID = ?", {id});
        return id;
    } catch (...) {
        try {
            database.rollbackRetaining();
        } catch (...) {
            // The original failure is the one worth showing.
        }
        throw;
    }
}

} // namespace patient
