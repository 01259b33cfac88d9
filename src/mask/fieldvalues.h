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
// Puts the values back into the fields of those names; other names are skipped.
void applyfieldvalues(Host &host, const FieldValues &values);
// Identifies the mask's fields by kind and name, in order.
std::string maskfingerprint(Host &host, const Tables &tables);

} // namespace mask
