/*
 * Feeds arbitrary bytes through comment removal and the tag reader, aborts if an opening brace or
 * a closing angle bracket survives where none may, and calls the attribute readers only to see
 * that they return.
 */
#include "mask/markup.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    std::string clean = mask::removecomments({reinterpret_cast<const char *>(data), size});
    if (clean.find('{') != std::string::npos)
        std::abort();
    mask::TagReader reader(clean);
    while (auto tag = reader.next()) {
        if (tag->find('>') != std::string_view::npos)
            std::abort();
        (void)mask::kindOf(*tag);
        // Tags often lack these names, so the readers also run on absent attributes.
        for (const char *name : {"name", "top", "caption", "newitem1", "parent"}) {
            (void)mask::getattr(name, *tag);
            (void)mask::getattrint(name, *tag);
            (void)mask::getattrbool(name, *tag);
        }
    }
    return 0;
}
