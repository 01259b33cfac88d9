/*
 * Defines the category objects that the header declares, once for the whole program; logging rules
 * match the quoted names, so a rule written for a name stops working when that name changes.
 */
#include "log/categories.h"

namespace eventlog {

Q_LOGGING_CATEGORY(lcApp, "rozuzerodavazavo.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLink, "rozuzerodavazavo.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDb, "rozuzerodavazavo.db", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSave, "rozuzerodavazavo.save", QtInfoMsg)
Q_LOGGING_CATEGORY(lcList, "rozuzerodavazavo.list", QtInfoMsg)
Q_LOGGING_CATEGORY(lcJournal, "rozuzerodavazavo.journal", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDraft, "rozuzerodavazavo.draft", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMask, "rozuzerodavazavo.mask", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "rozuzerodavazavo.ui", QtInfoMsg)

} // namespace eventlog
