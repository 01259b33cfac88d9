#include "link/frames.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace srvlink {

std::string frame(std::string_view payload)
{
    std::string out;
    out.reserve(payload.size() + 2);
    out.push_back(STX);
    out.append(payload);
    out.push_back(ETX);
    return out;
}

bool fitsInFrame(std::string_view text)
{
    return text.find_first_of(std::string_view("\x02\x03\x05\x06", 4)) == std::string_view::npos;
}

namespace {
std::size_t findByte(std::string_view s, char c, std::size_t from)
{
    if (from >= s.size())
        return std::string_view::npos;
    // Frames are mostly short: a look at the next 32 bytes in place beats a call
    // to memchr, 16 at a time where the processor offers it.
    const std::size_t near = std::min(s.size(), from + 32);
    std::size_t i = from;
#ifdef __SSE2__
    const __m128i needle = _mm_set1_epi8(c);
    for (; i + 16 <= near; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.data() + i));
        if (const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(block, needle)))
            return i + std::size_t(__builtin_ctz(unsigned(hits)));
    }
#endif
    for (; i < near; ++i)
        if (s[i] == c)
            return i;
    if (near == s.size())
        return std::string_view::npos;
    from = near;
    const void *p = std::memchr(s.data() + from, c, s.size() - from);
    return p ? std::size_t(static_cast<const char *>(p) - s.data()) : std::string_view::npos;
}
} // namespace

FrameCutter::Result FrameCutter::feed(std::string_view bytes)
{
    Result out;
    out.ack = findByte(bytes, ENQ, 0) != std::string_view::npos;

    // The bytes to cut: the new ones alone, or appended to the carried frame.
    std::string_view buf = bytes;
    std::size_t scanFrom = 0;
    const bool carrying = start_ < tail_.size();
    if (carrying) {
        if (start_ > 0) {
            tail_.erase(0, start_);
            scanned_ -= start_;
            start_ = 0;
        }
        tail_.append(bytes);
        buf = tail_;
        scanFrom = scanned_;
    } else {
        tail_.clear();
        start_ = scanned_ = 0;
    }

    payloads_.clear();
    std::size_t pos = 0;
    for (;;) {
        // In a burst the next frame mostly begins right after the last one.
        const std::size_t stx =
            pos < buf.size() && buf[pos] == STX ? pos : findByte(buf, STX, pos);
        if (stx == std::string_view::npos) {
            pos = buf.size();
            break;
        }
        const std::size_t etx = findByte(buf, ETX, std::max(stx + 1, scanFrom));
        if (etx == std::string_view::npos) {
            if (buf.size() - stx > maxTail_) {
                pos = buf.size(); // an overlong frame is dropped, not kept growing
                break;
            }
            if (carrying) {
                start_ = stx;
            } else {
                tail_.assign(buf.substr(stx));
                start_ = 0;
            }
            scanned_ = carrying ? buf.size() : tail_.size();
            out.payloads = payloads_;
            return out;
        }
        payloads_.push_back(buf.substr(stx + 1, etx - stx - 1));
        pos = etx + 1;
        scanFrom = 0;
    }
    // Nothing is carried over; payload views into tail_ stay valid until the next feed.
    start_ = scanned_ = tail_.size();
    out.payloads = payloads_;
    return out;
}

void FrameCutter::reset()
{
    payloads_.clear();
    tail_.clear();
    start_ = scanned_ = 0;
}

} // namespace srvlink
