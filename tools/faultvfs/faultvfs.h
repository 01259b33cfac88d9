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
    ReadFails,  // the read is refused: SQLITE_IOERR_READ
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

// A power cut: every file is put back as it was at its last sync (what was
// written since, and a truncation since, is undone), the way a disk loses what
// the system had not flushed. A sync by any process that tracks too counts
// (a file "<name>-syncs" beside each one counts them). Tracking costs a read before every write; it is
// on from `trackUnsynced(true)` on, for files opened from then on. The caller
// ends the process right after powerCut(), holding every lock it holds.
void trackUnsynced(bool on);
void powerCut();

} // namespace faultvfs
