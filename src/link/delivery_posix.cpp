#include "link/delivery.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstddef>

namespace srvlink {

namespace {
bool acknowledged(int fd, std::uint64_t &bytes)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return false;
    bytes = info.tcpi_bytes_acked;
    return true;
}
} // namespace

std::optional<Stream> streamOf(qintptr descriptor)
{
    const int fd = int(descriptor);
    // For TCP, SIOCOUTQ counts from the oldest unacknowledged byte to the last
    // one written: unsent and sent-but-unacknowledged alike. The two are read
    // apart, and an acknowledgement may come between them, which would put the
    // end written too early by what it acknowledged (and a notice would pass
    // for arrived before its last bytes); the acknowledged count is read on
    // both sides, and the reading holds when it stayed the same.
    std::uint64_t before = 0, after = 0;
    int queued = 0;
    for (int tries = 0; tries < 16; ++tries) {
        if (!acknowledged(fd, before) || ::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0 || !acknowledged(fd, after))
            return std::nullopt;
        if (before == after)
            return Stream{after + std::uint64_t(queued), after};
    }
    // Acknowledgements keep coming: with the queue read before the last count,
    // the end may lie beyond what was written, never before it.
    return Stream{after + std::uint64_t(queued), after};
}

StreamTap::StreamTap(qintptr socketDescriptor)
{
    if (socketDescriptor >= 0)
        fd_ = ::fcntl(int(socketDescriptor), F_DUPFD_CLOEXEC, 0);
}

void StreamTap::close()
{
    if (fd_ >= 0)
        ::close(int(std::exchange(fd_, -1)));
}

} // namespace srvlink
