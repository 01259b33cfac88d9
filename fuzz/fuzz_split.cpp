#include "util/split.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    auto fields = util::splitdelimited(text, '|');
    std::size_t total = 0;
    for (const auto &f : fields)
        total += f.size();
    // No field can hold more bytes than the input had.
    if (total > size)
        std::abort();
    std::string once = util::xorbytes(text, 0x5a);
    if (util::xorbytes(once, 0x5a) != text)
        std::abort();
    return 0;
}
