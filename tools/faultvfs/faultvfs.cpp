#include "faultvfs.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <sqlite3.h>

namespace faultvfs {

namespace {
struct Armed {
    bool on = false;
    Fault fault = Fault::Full;
    int after = 0;
    int times = -1;
};

std::mutex m;
Armed armed;
std::atomic<int> writeCount{0}, syncCount{0}, failedCount{0};
sqlite3_vfs *real = nullptr;
sqlite3_vfs vfs;
sqlite3_io_methods methods;

// Whether this operation (a write, or a sync) fails, and how.
bool hits(bool sync, Fault &how)
{
    std::lock_guard lock(m);
    if (!armed.on || (armed.fault == Fault::SyncFails) != sync)
        return false;
    if (armed.after > 0) {
        --armed.after;
        return false;
    }
    if (armed.times == 0)
        return false;
    if (armed.times > 0)
        --armed.times;
    how = armed.fault;
    ++failedCount;
    return true;
}

struct File {
    sqlite3_file base;
    sqlite3_file *inner; // the default VFS's file, allocated right behind this struct
};

sqlite3_file *inner(sqlite3_file *f) { return reinterpret_cast<File *>(f)->inner; }

int xClose(sqlite3_file *f)
{
    const int rc = inner(f)->pMethods ? inner(f)->pMethods->xClose(inner(f)) : SQLITE_OK;
    f->pMethods = nullptr;
    return rc;
}
int xRead(sqlite3_file *f, void *b, int n, sqlite3_int64 o) { return inner(f)->pMethods->xRead(inner(f), b, n, o); }
int xWrite(sqlite3_file *f, const void *b, int n, sqlite3_int64 o)
{
    ++writeCount;
    Fault how;
    if (hits(false, how)) {
        switch (how) {
        case Fault::Full:
            return SQLITE_FULL;
        case Fault::IoError:
            return SQLITE_IOERR_WRITE;
        case Fault::ShortWrite:
            inner(f)->pMethods->xWrite(inner(f), b, n / 2, o);
            return SQLITE_IOERR_WRITE;
        case Fault::SyncFails:
            break;
        }
    }
    return inner(f)->pMethods->xWrite(inner(f), b, n, o);
}
int xTruncate(sqlite3_file *f, sqlite3_int64 s) { return inner(f)->pMethods->xTruncate(inner(f), s); }
int xSync(sqlite3_file *f, int flags)
{
    ++syncCount;
    Fault how;
    if (hits(true, how))
        return SQLITE_IOERR_FSYNC;
    return inner(f)->pMethods->xSync(inner(f), flags);
}
int xFileSize(sqlite3_file *f, sqlite3_int64 *s) { return inner(f)->pMethods->xFileSize(inner(f), s); }
int xLock(sqlite3_file *f, int l) { return inner(f)->pMethods->xLock(inner(f), l); }
int xUnlock(sqlite3_file *f, int l) { return inner(f)->pMethods->xUnlock(inner(f), l); }
int xCheckReservedLock(sqlite3_file *f, int *r) { return inner(f)->pMethods->xCheckReservedLock(inner(f), r); }
int xFileControl(sqlite3_file *f, int op, void *a) { return inner(f)->pMethods->xFileControl(inner(f), op, a); }
int xSectorSize(sqlite3_file *f) { return inner(f)->pMethods->xSectorSize(inner(f)); }
int xDeviceCharacteristics(sqlite3_file *f) { return inner(f)->pMethods->xDeviceCharacteristics(inner(f)); }
int xShmMap(sqlite3_file *f, int i, int s, int e, void volatile **p)
{
    return inner(f)->pMethods->xShmMap(inner(f), i, s, e, p);
}
int xShmLock(sqlite3_file *f, int o, int n, int fl) { return inner(f)->pMethods->xShmLock(inner(f), o, n, fl); }
void xShmBarrier(sqlite3_file *f) { inner(f)->pMethods->xShmBarrier(inner(f)); }
int xShmUnmap(sqlite3_file *f, int d) { return inner(f)->pMethods->xShmUnmap(inner(f), d); }
int xFetch(sqlite3_file *f, sqlite3_int64 o, int n, void **p) { return inner(f)->pMethods->xFetch(inner(f), o, n, p); }
int xUnfetch(sqlite3_file *f, sqlite3_int64 o, void *p) { return inner(f)->pMethods->xUnfetch(inner(f), o, p); }

int xOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    File *file = reinterpret_cast<File *>(f);
    file->inner = reinterpret_cast<sqlite3_file *>(file + 1);
    const int rc = real->xOpen(real, name, file->inner, flags, outFlags);
    // Only a file the default VFS opened has methods to hand on to.
    file->base.pMethods = file->inner->pMethods ? &methods : nullptr;
    return rc;
}
int xDelete(sqlite3_vfs *, const char *n, int s) { return real->xDelete(real, n, s); }
int xAccess(sqlite3_vfs *, const char *n, int fl, int *r) { return real->xAccess(real, n, fl, r); }
int xFullPathname(sqlite3_vfs *, const char *n, int size, char *out) { return real->xFullPathname(real, n, size, out); }
} // namespace

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        real = sqlite3_vfs_find(nullptr);
        methods = sqlite3_io_methods{};
        methods.iVersion = 3;
        methods.xClose = xClose;
        methods.xRead = xRead;
        methods.xWrite = xWrite;
        methods.xTruncate = xTruncate;
        methods.xSync = xSync;
        methods.xFileSize = xFileSize;
        methods.xLock = xLock;
        methods.xUnlock = xUnlock;
        methods.xCheckReservedLock = xCheckReservedLock;
        methods.xFileControl = xFileControl;
        methods.xSectorSize = xSectorSize;
        methods.xDeviceCharacteristics = xDeviceCharacteristics;
        methods.xShmMap = xShmMap;
        methods.xShmLock = xShmLock;
        methods.xShmBarrier = xShmBarrier;
        methods.xShmUnmap = xShmUnmap;
        methods.xFetch = xFetch;
        methods.xUnfetch = xUnfetch;
        vfs = *real; // the rest (randomness, time, sleeping, dynamic loading) is the default's own
        vfs.zName = "roz-faults";
        vfs.szOsFile = int(sizeof(File)) + real->szOsFile;
        vfs.pNext = nullptr;
        vfs.xOpen = xOpen;
        vfs.xDelete = xDelete;
        vfs.xAccess = xAccess;
        vfs.xFullPathname = xFullPathname;
        sqlite3_vfs_register(&vfs, 1);
    });
}

void arm(Fault fault, int after, int times)
{
    std::lock_guard lock(m);
    armed = {true, fault, after, times};
}

void disarm()
{
    std::lock_guard lock(m);
    armed = {};
}

int writes() { return writeCount; }
int syncs() { return syncCount; }
int failed() { return failedCount; }

} // namespace faultvfs
