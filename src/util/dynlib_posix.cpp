/*
 * Hands library loading to the dl functions; RTLD_NOW makes an unresolved symbol fail the opening
 * instead of a later call.
 */
#include "util/dynlib.h"

#include <dlfcn.h>

namespace util {

void *openlibrary(const char *name) { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void *findsymbol(void *library, const char *symbol) { return ::dlsym(library, symbol); }

void closelibrary(void *library) { ::dlclose(library); }

} // namespace util
