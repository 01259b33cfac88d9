#include "link/delivery.h"

namespace srvlink {

std::optional<Stream> streamOf(qintptr)
{
    // Winsock tells the bytes in flight (SIO_TCP_INFO, not under every version
    // nor under Wine) but not those still waiting in its send buffer.
    return std::nullopt;
}

StreamTap::StreamTap(qintptr) {}

void StreamTap::close() {}

} // namespace srvlink
