#pragma once
// Whether a folder is on a network share. The journal needs a local disk:
// SQLite's locks and its write-ahead log do not hold across a network file
// system, and a share that goes away takes the patients on their way with it.
#include <QString>
#include <cstdint>
#include <optional>

namespace state {

// What a path names on disk now: the device and the file on it (Linux: the
// device and inode number; Windows: the volume serial number and file ID).
// A file that was removed, or replaced by another of the same name, has
// another one (or none) than the file a program still has open.
struct FileId {
    std::uint64_t device = 0, file = 0;
    bool operator==(const FileId &) const = default;
};
std::optional<FileId> fileIdOf(const QString &path);

// True when the system says the folder (or, while it does not exist, the
// nearest folder above it) is on a network file system.
bool onNetworkShare(const QString &folder);

} // namespace state
