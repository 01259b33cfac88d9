#pragma once
// The values of the mask's named fields as text, to keep them and put them back:
// an edit's text as it stands, a memo's lines, a check box as "1"/"0", a combo
// box's text or selected item.
#include "mask/host.h"

#include <optional>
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

// Fields the mask marks required="1" (an addition of this client): a save with
// one of them empty stores nothing.
void setrequired(QWidget *field, bool required);
bool isrequired(const QWidget *field);
// Fields the mask marks unique="1" (an addition of this client, as required):
// a new patient whose value the deployment holds already is asked about.
void setunique(QWidget *field, bool unique);
bool isunique(const QWidget *field);

// The first required named field that is empty (an edit, memo or combo box
// with nothing but blanks, a check box not ticked), in mask order: its
// component name, and what names it for the clerk (its label, else its hint,
// else its name). Nothing when every required field is filled.
struct EmptyRequired {
    std::string name, label; // Windows-1252
};
std::optional<EmptyRequired> firstemptyrequired(Host &host, const Tables &tables);

} // namespace mask
