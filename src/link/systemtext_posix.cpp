#include "link/socket.h"

#include <cerrno>
#include <cstring>

namespace srvlink {

// The C library's text for the POSIX counterpart of the Windows number.
std::string systemText(int wsa)
{
    int err;
    switch (wsa) {
    case 10061: err = ECONNREFUSED; break;
    case 10054: err = ECONNRESET; break;
    case 10013: err = EACCES; break;
    case 10055: err = ENOBUFS; break;
    case 10060: err = ETIMEDOUT; break;
    case 10051: err = ENETUNREACH; break;
    case 10048: err = EADDRINUSE; break;
    case 10049: err = EADDRNOTAVAIL; break;
    case 10045: err = EOPNOTSUPP; break;
    case 11001: return "Host not found";
    default: err = EINVAL; break;
    }
    return std::strerror(err);
}

} // namespace srvlink
