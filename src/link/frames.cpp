#include "link/frames.h"

#include <cstring>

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

namespace {
std::size_t findByte(std::string_view s, char c, std::size_t from)
{
    if (from >= s.size())
        return std::string_view::npos;
    const void *p = std::memchr(s.data() + from, c, s.size() - from);
    return p ? std::size_t(static_cast<const char *>(p) - s.data()) : std::string_view::npos;
}
} // namespace

FrameCutter::Result FrameCutter::feed(std::string_view bytes)
{
    Result out;
    out.ack = findByte(bytes, ENQ, 0) != std::string_view::npos;
    if (tail_.empty()) {
        cut(bytes, 0, out, false);
    } else {
        tail_.append(bytes);
        cut(tail_, scanned_, out, true);
    }
    return out;
}

void FrameCutter::cut(std::string_view buf, std::size_t scanFrom, Result &out, bool bufIsTail)
{
    std::size_t pos = 0;
    for (;;) {
        const std::size_t stx = findByte(buf, STX, pos);
        if (stx == std::string_view::npos)
            break;
        const std::size_t etx = findByte(buf, ETX, std::max(stx + 1, scanFrom));
        if (etx == std::string_view::npos) {
            // Keep the incomplete frame for the next read, unless it grew too long.
            const std::size_t len = buf.size() - stx;
            if (len > maxTail_)
                break;
            if (bufIsTail && stx == 0) {
                scanned_ = buf.size();
                return; // tail_ already is that frame
            }
            tail_ = std::string(buf.substr(stx));
            scanned_ = tail_.size();
            return;
        }
        out.payloads.emplace_back(buf.substr(stx + 1, etx - stx - 1));
        pos = etx + 1;
        scanFrom = 0;
    }
    tail_.clear();
    scanned_ = 0;
}

void FrameCutter::reset()
{
    tail_.clear();
    scanned_ = 0;
}

} // namespace srvlink
