#pragma once
// The values of the mask's named fields as text, to keep them and put them back:
// an edit's text as it stands, a memo's lines, a check box as "1"/"0", a combo
// box's text or selected item.
#include "mask/host.h"

#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace mask {

using FieldValues = std::vector<std::pair<std::string, std::string>>; // name, value

// The named edits, memos, check boxes and combo boxes, each once, in mask order.
std::vector<QWidget *> namedfields(Host &host, const Tables &tables);

FieldValues fieldvalues(Host &host, const Tables &tables);
// What the fields hold after clearmask, without touching them.
FieldValues resetvalues(Host &host, const Tables &tables);
// Puts the values back into the mask's named fields of those names, as each
// field would take them typed: other names are skipped, a drop-down list keeps
// its selection for a value that is none of its items, an edit cuts at its
// length, characters that cannot be stored are left out.
void applyfieldvalues(Host &host, const Tables &tables, const FieldValues &values);
// Identifies the mask's fields by kind and name, in order.
std::string maskfingerprint(Host &host, const Tables &tables);

} // namespace mask
