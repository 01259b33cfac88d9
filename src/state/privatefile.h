#pragma once
// Files that hold patient data: written whole or not at all, readable by the
// user only.
#include <QByteArray>
#include <QString>
#include <optional>

namespace state {

// Writes `bytes` to `path` through a temporary file that is flushed to disk and
// then renamed over it, for the user alone; the folder is made when missing,
// for the user alone too (owneronly.h). False when anything failed (the old
// file, if any, is then unchanged).
bool writeprivate(const QString &path, const QByteArray &bytes);

// Writes `bytes` as a new private file in `folder`, named `stamp`, a counter
// for files stamped alike, and `suffix`, so that names sort in the order the
// files were made. Returns the file; throws util::Error when it cannot be written.
QString addprivate(const QString &folder, const QString &stamp, const QString &suffix, const QByteArray &bytes);

// Moves `file` into `folder` under a new name made as addprivate makes it (one
// rename: the file is either where it was or there, whole). Returns the new
// name; throws util::Error when it cannot be moved.
QString moveprivate(const QString &file, const QString &folder, const QString &stamp, const QString &suffix);

// UTC to the millisecond: names sort by it (local time runs back an hour when
// summer time ends).
QString utcstamp();

// The whole file, or nothing when it cannot be read.
std::optional<QByteArray> readwhole(const QString &path);

} // namespace state
