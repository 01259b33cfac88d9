#pragma once
// Framing on the server link: STX payload ETX, no length, no escaping.
#include <string>
#include <string_view>
#include <vector>

namespace srvlink {

inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr char ENQ = 0x05;
inline constexpr char ACK = 0x06;

std::string frame(std::string_view payload);

// Cuts received bytes into payloads. A frame whose bytes arrive over several
// reads is completed by the later ones; bytes outside frames are ignored.
// Linear in the bytes fed.
class FrameCutter {
public:
    // An incomplete frame longer than `maxTail` is dropped rather than kept growing.
    explicit FrameCutter(std::size_t maxTail = 4u << 20) : maxTail_(maxTail) {}

    struct Result {
        bool ack = false; // the new bytes hold an ENQ
        std::vector<std::string> payloads;
    };
    Result feed(std::string_view bytes);
    // Forgets a carried incomplete frame (after a failure ended the handling of a read).
    void reset();
    std::size_t carried() const { return tail_.size(); }

private:
    void cut(std::string_view buf, std::size_t scanFrom, Result &out, bool bufIsTail);

    std::size_t maxTail_;
    std::string tail_;         // begins with STX when not empty
    std::size_t scanned_ = 0;  // tail_ holds no ETX before this offset
};

} // namespace srvlink
