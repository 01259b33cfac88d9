/*
 * Dispatches a server message by its leading fields to the target's database settings or
 * deployment refresh.
 */
#include "link/messages.h"

#include "util/split.h"


namespace srvlink {

std::string patientNotice(std::string_view deploymentNumber)
{
    return "EINSATZ|PAT|" + std::string(deploymentNumber);
}

void handlemessage(std::string_view payload, const std::vector<std::string> &fields,
                   MessageTarget &target, std::uint8_t passwordKey)
{
    const std::size_t n = fields.size();
    if (payload.starts_with("KONFIG|DBACCOUNT|") && n > 3) {
        target.setDatabaseUser(fields[2]);
        target.setDatabasePassword(util::xorbytes(fields[3], passwordKey));
        // Comes last so that the connection is opened with the credentials just set.
        target.connectDatabase();
    }
    if (payload.starts_with("KONFIG|DBPATH|") && n > 3) {
        target.setDatabasePath(fields[3]);
        // Exactly five fields: the database lives on the server link's host.
        target.setDatabaseHost(n == 5 ? target.linkHost() : fields[2]);
    }
    if (n > 1 && fields[0] == "EINSATZ" && fields[1] == "UPDATE")
        target.refreshDeploymentsQuietly();
    if (n > 1 && fields[0] == "UPDATE" && fields[1] == "PATEINGABE")
        target.refreshDeployments();
}

} // namespace srvlink
