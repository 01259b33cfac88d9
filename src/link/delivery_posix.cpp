#include "link/delivery.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstddef>

namespace srvlink {

std::optional<Stream> streamOf(qintptr descriptor)
{
    const int fd = int(descriptor);
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return std::nullopt;
    // For TCP, SIOCOUTQ counts from the oldest unacknowledged byte to the last
    // one written: unsent and sent-but-unacknowledged alike.
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0)
        return std::nullopt;
    return Stream{info.tcpi_bytes_acked + std::uint64_t(queued), info.tcpi_bytes_acked};
}

} // namespace srvlink
