#pragma once
// Whether what was sent on a TCP socket has reached the peer's host: the QAV
// protocol acknowledges nothing, but the peer's TCP does.
#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <utility>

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

// A descriptor of its own on a connected socket, to read its stream by. Qt
// closes the socket's descriptor before it signals that the peer ended or reset
// the link, and what the peer acknowledged last is still to be read then; the
// connection itself ends once both are closed. Holds nothing where the system
// does not tell.
class StreamTap {
public:
    StreamTap() = default;
    explicit StreamTap(qintptr socketDescriptor);
    ~StreamTap() { close(); }
    StreamTap(const StreamTap &) = delete;
    StreamTap &operator=(const StreamTap &) = delete;
    StreamTap(StreamTap &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    StreamTap &operator=(StreamTap &&other) noexcept
    {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    std::optional<Stream> read() const { return fd_ >= 0 ? streamOf(fd_) : std::nullopt; }
    void close();

private:
    qintptr fd_ = -1;
};

} // namespace srvlink
