#pragma once
// Whether a folder is on a network share. The journal needs a local disk:
// SQLite's locks and its write-ahead log do not hold across a network file
// system, and a share that goes away takes the patients on their way with it.
#include <QString>

namespace state {

// True when the system says the folder (or, while it does not exist, the
// nearest folder above it) is on a network file system.
bool onNetworkShare(const QString &folder);

} // namespace state
