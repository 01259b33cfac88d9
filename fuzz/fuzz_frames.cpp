// Cutting the same bytes in one read or in many reads must give the same frames.
#include "link/frames.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t step = 1 + data[0] % 16; // size of the reads
    const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);

    srvlink::FrameCutter whole;
    std::vector<std::string> expected;
    for (std::string_view p : whole.feed(bytes).payloads)
        expected.emplace_back(p);

    srvlink::FrameCutter pieces;
    std::vector<std::string> got;
    int acks = 0;
    for (size_t at = 0; at < bytes.size(); at += step) {
        const std::string chunk(bytes.substr(at, step)); // a read's own buffer
        auto r = pieces.feed(chunk);
        acks += r.ack;
        for (std::string_view p : r.payloads)
            got.emplace_back(p);
    }
    if (got != expected)
        std::abort();
    if ((acks > 0) != (bytes.find('\x05') != std::string_view::npos))
        std::abort();
    return 0;
}
