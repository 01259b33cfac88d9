#pragma once
// A VFS over SQLite's default one that fails on command, the way SQLite tests
// itself: writes refused as by a full disk, I/O errors, writes cut off half
// way, syncs that fail. Tests and the simulated station install it in place of
// the default; the program itself never does.
namespace faultvfs {

enum class Fault {
    Full,       // the write is refused: SQLITE_FULL
    IoError,    // the write is refused: SQLITE_IOERR_WRITE
    ShortWrite, // half of it is written, then SQLITE_IOERR_WRITE
    SyncFails,  // the sync is refused: SQLITE_IOERR_FSYNC
};

// Registers the VFS as SQLite's default (once; later calls do nothing).
void install();
// From the `after`-th write (or sync, for SyncFails) from now on, `times`
// of them fail (negative: every one until disarmed).
void arm(Fault fault, int after = 0, int times = -1);
void disarm();
// Writes and syncs seen since install, and how many were made to fail.
int writes();
int syncs();
int failed();

} // namespace faultvfs
