#pragma once
// The event log's categories, one per subsystem, so that QT_LOGGING_RULES can
// pick (for example "rozuzerodavazavo.db.debug=true" or "rozuzerodavazavo.link=false").
// Info and above are on by default, debug is off.
#include <QLoggingCategory>

namespace eventlog {

Q_DECLARE_LOGGING_CATEGORY(lcApp)    // start and end
Q_DECLARE_LOGGING_CATEGORY(lcLink)   // the QAV server link
Q_DECLARE_LOGGING_CATEGORY(lcDb)     // attaching to the database
Q_DECLARE_LOGGING_CATEGORY(lcSave)   // every save, the window's and the kept patients'
Q_DECLARE_LOGGING_CATEGORY(lcList)   // the deployment list
Q_DECLARE_LOGGING_CATEGORY(lcJournal) // the station's journal: patients kept, stored, set aside
Q_DECLARE_LOGGING_CATEGORY(lcDraft)  // drafts restored or set aside
Q_DECLARE_LOGGING_CATEGORY(lcMask)   // the mask description in use
Q_DECLARE_LOGGING_CATEGORY(lcUi)     // message boxes shown

} // namespace eventlog
