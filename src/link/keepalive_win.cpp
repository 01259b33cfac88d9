#include "link/keepalive.h"

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

// Windows 10 (1703) options from the Windows SDK's ws2ipdef.h that MinGW's
// headers lack; older systems refuse them and keep their own values.
#ifndef TCP_MAXRT
#define TCP_MAXRT 5
#endif
#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16
#endif

namespace srvlink {

void setkeepalivetiming(qintptr descriptor, const KeepAlive &k)
{
    const SOCKET s = SOCKET(descriptor);
    // Idle time and interval for this socket alone, in milliseconds.
    tcp_keepalive values{1, ULONG(k.idleSeconds) * 1000u, ULONG(k.intervalSeconds) * 1000u};
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
    // Without it Windows sends ten probes.
    const DWORD probes = DWORD(k.probes);
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char *>(&probes), sizeof probes);
    // Data that the peer never acknowledges ends the link in the same time (seconds).
    const DWORD maxRetransmit = DWORD(k.idleSeconds + k.intervalSeconds * k.probes);
    ::setsockopt(s, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char *>(&maxRetransmit),
                 sizeof maxRetransmit);
}

} // namespace srvlink
