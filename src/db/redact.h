#pragma once
// Database failures as they may be kept in a record of events: without the
// statement (whose text carries the values it stores) and without the texts
// Firebird inserts into its messages (a value that did not convert, the key
// that clashed). The failures of this process are remembered with that bare
// form for a while, so that a message that embeds one can be recorded bare
// wherever it ends up (a message box, a report of the outbox).
#include <string>
#include <string_view>

namespace db {

// Remembers the bare form of a failure text (only the most recent ones).
void rememberbare(const std::string &text, const std::string &bare);

// `text` with every remembered failure text in it replaced by its bare form;
// from what still reads like a database failure on (one no longer remembered)
// it is cut off.
std::string bare(std::string_view text);

} // namespace db
