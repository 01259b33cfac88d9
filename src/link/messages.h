#pragma once
// The server's messages and the client's answers on the link.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace srvlink {

inline constexpr char programAnnouncement[] = "KONFIG|PROGRAMM|RADOZODEVIVI";
inline constexpr char userAnnouncement[] = "KONFIG|USER|RADOZODEVIVI";
// The password key when no setting names one.
inline constexpr std::uint8_t defaultPasswordKey = 0x5A;

std::string patientNotice(std::string_view deploymentNumber); // "EINSATZ|PAT|<number>"

// What the server's messages act on: the database connection's settings and
// the deployment list.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual void setDatabaseUser(const std::string &user) = 0;
    virtual void setDatabasePassword(const std::string &password) = 0;
    virtual void setDatabasePath(const std::string &path) = 0;
    virtual void setDatabaseHost(const std::string &host) = 0;
    // Opens the database connection unless it is open.
    virtual void connectDatabase() = 0;
    // The host the server link was connected to, as the user entered it.
    virtual std::string linkHost() const = 0;
    virtual void refreshDeployments() = 0;
    // The same, for the server's plain update request: a failure, also one that
    // comes after the call has returned, never reaches the user.
    virtual void refreshDeploymentsQuietly()
    {
        try {
            refreshDeployments();
        } catch (const std::exception &) {
            // The server's plain update request never bothers the user.
        }
    }
};

// Acts on one received payload. A message lacking a field that it needs is
// ignored as a whole. Failures of the actions propagate, except those of the
// refresh that EINSATZ|UPDATE asks for, which are swallowed.
void handlemessage(std::string_view payload, const std::vector<std::string> &fields,
                   MessageTarget &target, std::uint8_t passwordKey);

} // namespace srvlink
