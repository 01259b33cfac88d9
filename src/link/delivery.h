#pragma once
// Whether what was sent on a TCP socket has reached the peer's host: the QAV
// protocol acknowledges nothing, but the peer's TCP does.
#include <QtGlobal>
#include <cstdint>
#include <optional>

namespace srvlink {

// A connection's byte stream, counted from its start: how far the program has
// written into the system's send queue, and how far the peer's TCP has
// acknowledged it (a byte acknowledged has arrived at the peer's host).
struct Stream {
    std::uint64_t written = 0;
    std::uint64_t acknowledged = 0;
};

// Nothing where the system does not tell (then the caller waits for the
// peer's next sign of life instead).
std::optional<Stream> streamOf(qintptr descriptor);

} // namespace srvlink
