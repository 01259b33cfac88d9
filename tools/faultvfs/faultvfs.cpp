#include "faultvfs.h"

#include <atomic>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>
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

// Whether this operation fails, and how: `kind` is the fault that a sync or a
// read would meet; any write fault meets a write.
bool hits(Fault kind, Fault &how)
{
    std::lock_guard lock(m);
    if (!armed.on)
        return false;
    const bool writeFault = armed.fault != Fault::SyncFails && armed.fault != Fault::ReadFails;
    if (kind == Fault::Full ? !writeFault : armed.fault != kind)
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

// What a file held before the writes since its last sync: undone in reverse
// order, they give back what a power cut leaves.
struct Undo {
    sqlite3_int64 offset;
    std::string before; // the bytes there before (as far as the file reached)
    sqlite3_int64 size; // the file's size before
    std::uintmax_t syncs; // the file's syncs by any process when it was written
};

// A sync flushes the file whoever made it: another process on the same file
// (a second station on one journal) makes this one's writes before it durable
// too. Every sync of a tracked file is counted in a file beside it, one byte
// per sync, which every process reads.
std::string syncsFile(const char *name) { return std::string(name) + "-syncs"; }
std::uintmax_t syncsOf(const char *name)
{
    std::error_code ec;
    const std::uintmax_t n = std::filesystem::file_size(syncsFile(name), ec);
    return ec ? 0 : n;
}
void countSync(const char *name)
{
    std::ofstream(syncsFile(name), std::ios::app | std::ios::binary).put('s');
}
std::atomic<bool> tracking{false};
std::mutex unsyncedMutex;
std::map<std::string, std::vector<Undo>> unsynced; // by file name
std::map<std::string, sqlite3_file *> anyOpen;   // one open handle per tracked file

struct File {
    sqlite3_file base;
    const char *name;    // as SQLite gave it (valid while the file is open)
    bool tracked;
    sqlite3_file *inner; // the default VFS's file, allocated right behind this struct
};

File *file(sqlite3_file *f) { return reinterpret_cast<File *>(f); }

// Before a write or a truncation of `f` from `offset` on: what is there now.
void remember(sqlite3_file *f, sqlite3_int64 offset, sqlite3_int64 length)
{
    File *ff = file(f);
    if (!ff->tracked || !ff->name)
        return;
    sqlite3_file *in = ff->inner;
    sqlite3_int64 size = 0;
    in->pMethods->xFileSize(in, &size);
    Undo u{offset, {}, size, syncsOf(ff->name)};
    const sqlite3_int64 upto = std::min(size, offset + length);
    if (upto > offset) {
        u.before.resize(std::size_t(upto - offset));
        in->pMethods->xRead(in, u.before.data(), int(u.before.size()), offset);
    }
    std::lock_guard lock(unsyncedMutex);
    unsynced[ff->name].push_back(std::move(u));
}

sqlite3_file *inner(sqlite3_file *f) { return reinterpret_cast<File *>(f)->inner; }

int xClose(sqlite3_file *f)
{
    if (file(f)->tracked && file(f)->name) {
        std::lock_guard lock(unsyncedMutex);
        if (auto it = anyOpen.find(file(f)->name); it != anyOpen.end() && it->second == inner(f))
            anyOpen.erase(it);
    }
    const int rc = inner(f)->pMethods ? inner(f)->pMethods->xClose(inner(f)) : SQLITE_OK;
    f->pMethods = nullptr;
    return rc;
}
int xRead(sqlite3_file *f, void *b, int n, sqlite3_int64 o)
{
    Fault how;
    if (hits(Fault::ReadFails, how))
        return SQLITE_IOERR_READ;
    return inner(f)->pMethods->xRead(inner(f), b, n, o);
}
int xWrite(sqlite3_file *f, const void *b, int n, sqlite3_int64 o)
{
    ++writeCount;
    remember(f, o, n);
    Fault how;
    if (hits(Fault::Full, how)) {
        switch (how) {
        case Fault::Full:
            return SQLITE_FULL;
        case Fault::IoError:
            return SQLITE_IOERR_WRITE;
        case Fault::ShortWrite:
            inner(f)->pMethods->xWrite(inner(f), b, n / 2, o);
            return SQLITE_IOERR_WRITE;
        case Fault::SyncFails:
        case Fault::ReadFails:
            break;
        }
    }
    return inner(f)->pMethods->xWrite(inner(f), b, n, o);
}
int xTruncate(sqlite3_file *f, sqlite3_int64 s)
{
    remember(f, s, std::numeric_limits<int>::max());
    return inner(f)->pMethods->xTruncate(inner(f), s);
}
int xSync(sqlite3_file *f, int flags)
{
    ++syncCount;
    Fault how;
    if (hits(Fault::SyncFails, how))
        return SQLITE_IOERR_FSYNC;
    const int rc = inner(f)->pMethods->xSync(inner(f), flags);
    if (rc == SQLITE_OK && file(f)->tracked && file(f)->name) {
        std::lock_guard lock(unsyncedMutex);
        unsynced.erase(file(f)->name);
        countSync(file(f)->name);
    }
    return rc;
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
    File *ff = reinterpret_cast<File *>(f);
    ff->inner = reinterpret_cast<sqlite3_file *>(ff + 1);
    ff->name = name;
    ff->tracked = tracking && name;
    const int rc = real->xOpen(real, name, ff->inner, flags, outFlags);
    // Only a file the default VFS opened has methods to hand on to.
    ff->base.pMethods = ff->inner->pMethods ? &methods : nullptr;
    if (rc == SQLITE_OK && ff->tracked && ff->base.pMethods) {
        std::lock_guard lock(unsyncedMutex);
        anyOpen[name] = ff->inner;
    }
    return rc;
}
int xDelete(sqlite3_vfs *, const char *n, int s)
{
    {
        std::lock_guard lock(unsyncedMutex);
        unsynced.erase(n); // a file of that name made later starts afresh
    }
    return real->xDelete(real, n, s);
}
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

void trackUnsynced(bool on) { tracking = on; }

void powerCut()
{
    std::lock_guard lock(unsyncedMutex);
    for (auto &[name, undos] : unsynced) {
        const auto open = anyOpen.find(name);
        if (open == anyOpen.end())
            continue; // closed since: its last close ran no sync, but nothing is open to undo it with
        sqlite3_file *in = open->second;
        const std::uintmax_t syncs = syncsOf(name.c_str());
        for (auto u = undos.rbegin(); u != undos.rend(); ++u) {
            if (u->syncs < syncs)
                break; // another process synced the file since: this and all before it are on the disk
            if (!u->before.empty())
                in->pMethods->xWrite(in, u->before.data(), int(u->before.size()), u->offset);
            in->pMethods->xTruncate(in, u->size);
        }
        in->pMethods->xSync(in, SQLITE_SYNC_NORMAL);
    }
    unsynced.clear();
}

int writes() { return writeCount; }
int syncs() { return syncCount; }
int failed() { return failedCount; }

} // namespace faultvfs
