#pragma once
// The client's event log: installed at start (the administrators' tools keep
// their own output), its first lines say what the client runs with.
#include "app/locations.h"

#include <QString>

namespace app {

// Installs the event log in userStateDir() and records the start: version,
// settings, mask and its fingerprint. Returns the log file (empty: none).
QString startclientlog(const Locations &locations);

// The fingerprint of a mask file's text as the event log and the connection
// test name it (empty when the file cannot be read).
QString maskfilefingerprint(const QString &maskFile);

} // namespace app
