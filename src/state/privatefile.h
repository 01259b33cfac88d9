#pragma once
// Files and folders that hold patient data: readable by the user only.
#include <QByteArray>
#include <QString>
#include <optional>

namespace state {

// The folder, made for the user alone when it is missing (owneronly.h). False
// when it cannot be made.
bool privatefolder(const QString &folder);

// A new, empty file for the user alone, made before anything is written into
// it; an existing one is left as it is. False when it cannot be made.
bool privatefile(const QString &file);

// The whole file, or nothing when it cannot be read.
std::optional<QByteArray> readwhole(const QString &path);

} // namespace state
