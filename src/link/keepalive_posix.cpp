#include "link/keepalive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace srvlink {

void setkeepalivetiming(qintptr descriptor, const KeepAlive &k)
{
    const int fd = int(descriptor);
    auto set = [fd](int option, int value) {
        ::setsockopt(fd, IPPROTO_TCP, option, &value, sizeof value);
    };
    set(TCP_KEEPIDLE, k.idleSeconds);
    set(TCP_KEEPINTVL, k.intervalSeconds);
    set(TCP_KEEPCNT, k.probes);
    // Data that the peer never acknowledges ends the link in the same time;
    // keep-alive probes do not run while sent data waits for its acknowledgement.
    const unsigned timeoutMs = unsigned(k.idleSeconds + k.intervalSeconds * k.probes) * 1000u;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeoutMs, sizeof timeoutMs);
}

} // namespace srvlink
