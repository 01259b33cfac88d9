#pragma once
// Access for the current user alone, in each system's own terms.
//   Linux: mode 0700 on the folder, 0600 on each file.
//   Windows: the folder gets a protected access list that grants the user full
//   control and nobody else anything; what is made in it inherits that list.
#include <QString>

class QFileDevice;

namespace state {

// A folder just made. False when the system refused.
bool restrictfolder(const QString &folder);
// A file just opened for writing, before anything is in it. False when the
// system refused.
bool restrictfile(QFileDevice &file);

} // namespace state
