#pragma once
// The administrators' look into the station's journal, and the release of a
// patient set aside. Without a display; never a value of a patient.
#include "app/locations.h"

#include <cstdio>

namespace app {

// Lists every patient on its way (number, stage, where, deployment, row,
// database, why it was set aside), the draft and the notices owed. 0, or 1
// when the journal cannot be opened.
int journaltool(const Locations &l, std::FILE *out);

// A set-aside patient waits to be stored again. 0 when released, 1 when no
// set-aside patient has that number (or the journal cannot be written).
int releasetool(const Locations &l, qint64 patient, std::FILE *out);

} // namespace app
