#include "mask/expanddate.h"
#include "util/errors.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes pick "today" so the century rules are exercised too.
    const mask::Date today{1 + (data[0] * 39 + data[1]) % 9999, 1 + data[1] % 12, 1 + data[0] % 28};
    std::string_view text(reinterpret_cast<const char *>(data + 2), size - 2);
    try {
        std::string r = mask::expanddate(text, today);
        mask::Date d;
        if (mask::readdate(r, today, d) && mask::formatdate(d) != r && r.size() == 10)
            std::abort();
    } catch (const util::Error &) {
    }
    return 0;
}
