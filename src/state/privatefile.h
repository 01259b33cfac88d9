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

// The whole file, or nothing when it cannot be read.
std::optional<QByteArray> readwhole(const QString &path);

} // namespace state
