#pragma once
// Framing on the server link: STX payload ETX, no length, no escaping.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace srvlink {

inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr char ENQ = 0x05;
inline constexpr char ACK = 0x06;

std::string frame(std::string_view payload);

// True when `text` holds none of the link's control bytes, so that a payload
// built with it stays one message (no frame ends or begins inside it).
bool fitsInFrame(std::string_view text);

// Cuts received bytes into payloads. A frame whose bytes arrive over several
// reads is completed by the later ones; bytes outside frames are ignored.
// Linear in the bytes fed.
class FrameCutter {
public:
    // An incomplete frame longer than `maxTail` is dropped rather than kept growing.
    explicit FrameCutter(std::size_t maxTail = 4u << 20) : maxTail_(maxTail) {}

    struct Result {
        bool ack = false; // the new bytes hold an ENQ
        // Views into `bytes` or the carried frame: valid until the next feed or reset.
        std::span<const std::string_view> payloads;
    };
    Result feed(std::string_view bytes);
    // Forgets a carried incomplete frame (after a failure ended the handling of a read).
    void reset();
    std::size_t carried() const { return tail_.size() - start_; }

private:
    std::size_t maxTail_;
    // The carried incomplete frame is tail_ from start_ on (it begins with STX).
    // What lies before start_ was handed out as payloads of the last feed and is
    // dropped at the next one, so those views stay valid until then.
    std::string tail_;
    std::size_t start_ = 0;
    std::size_t scanned_ = 0; // no ETX in tail_ between start_ and this offset
    std::vector<std::string_view> payloads_; // reused from read to read
};

} // namespace srvlink
