#pragma once
// Shared libraries loaded at run time, by name, through the system's own search.
namespace util {

// The library, or null when the system finds none of that name (or cannot load it).
void *openlibrary(const char *name);
// The address of `symbol` in `library`, or null.
void *findsymbol(void *library, const char *symbol);
void closelibrary(void *library);

} // namespace util
