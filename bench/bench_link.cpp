// Cutting a burst of small frames: the link's cutter against a bare memchr scan.
#include "benchutil.h"
#include "link/frames.h"
#include "util/split.h"

#include <cstring>

namespace {
// 20-byte frames, an ENQ before every tenth, about `bytes` long.
std::string burst(size_t bytes)
{
    std::string s;
    // The last round starts below the limit and adds at most an ENQ and a 20-byte frame, 21 bytes,
    // so the 32 spare bytes spare the string a reallocation.
    s.reserve(bytes + 32);
    for (int i = 0; s.size() < bytes; ++i) {
        if (i % 10 == 0)
            s.push_back(srvlink::ENQ);
        // The number runs from 100 to 999 and so always has three digits, which keeps the frames
        // equally long.
        s += srvlink::frame("EINSATZ|UPDATE|" + std::to_string(100 + i % 900));
    }
    return s;
}

size_t memchrScan(const std::string &s)
{
    size_t n = 0;
    const char *p = s.data(), *end = s.data() + s.size();
    while ((p = static_cast<const char *>(std::memchr(p, srvlink::STX, size_t(end - p))))) {
        ++n;
        ++p;
    }
    return n;
}

// As the socket delivers them: reads of at most 64 KiB.
size_t cutInReads(const std::string &s, bool split)
{
    // One cutter serves all reads, because a frame may begin in one 64 KiB read and end in the
    // next.
    srvlink::FrameCutter cutter;
    std::vector<std::string> fields;
    size_t n = 0;
    for (size_t at = 0; at < s.size(); at += 65536) {
        const std::string_view read = std::string_view(s).substr(at, 65536);
        for (std::string_view p : cutter.feed(read).payloads)
            if (split) {
                util::splitdelimited(p, '|', fields);
                n += fields.size();
            } else {
                n += p.size() > 0;
            }
    }
    return n;
}
} // namespace

int main()
{
    const std::string big = burst(10u << 20), small = burst(1u << 20);
    // Storing to a volatile keeps the compiler from dropping the scans as unused.
    volatile size_t sink = 0;
    const auto t = bench::rounds(15, {[&] { sink = memchrScan(big); },
                                           [&] { sink = cutInReads(big, false); },
                                           [&] { sink = cutInReads(big, true); },
                                           [&] { sink = cutInReads(small, false); }});
    const std::vector<double> &floor = t[0], &cut = t[1], &cutSplit = t[2], &cutSmall = t[3];
    (void)sink;
    // Goals are time ratios: half the throughput is twice the time, a tenth is ten times.
    bench::row("frame cutting, 10 MB burst (time; goal: >= 50 % throughput)", cut, "memchr scan", floor, 2.0);
    bench::row("frame cutting + split of every payload (goal: >= 10 % throughput)", cutSplit, "memchr scan", floor, 10.0);
    // Ten times the data may take eleven times as long, so growth must stay close to linear.
    bench::row("frame cutting, 10 MB vs 1 MB", cut, "1 MB", cutSmall, 11.0);
    return 0;
}
