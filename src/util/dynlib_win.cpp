#include "util/dynlib.h"

#include <windows.h>

namespace util {

// The standard search: the executable's folder first, then the system folders
// and PATH; a missing library shows no system message box.
void *openlibrary(const char *name)
{
    const UINT before = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    HMODULE m = ::LoadLibraryA(name);
    ::SetErrorMode(before);
    return reinterpret_cast<void *>(m);
}

void *findsymbol(void *library, const char *symbol)
{
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(library), symbol));
}

void closelibrary(void *library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

} // namespace util
