#pragma once
// Reset and assignment list over the per-field tables.
#include "mask/host.h"

#include <string>
#include <string_view>

namespace mask {

// The params value of the control named `name` (exact match), or "".
std::string getcparam(std::string_view name, const std::vector<std::string> &masknames,
                      const std::vector<std::string> &maskparams);

// Sets every edit, memo, check box and combo box named in `masknames` to its reset value.
void clearmask(Host &host, const std::vector<std::string> &masknames,
               const std::vector<std::string> &maskdefaults);

// Every named field bound to a column, with the control's name, the column as
// the mask names it and the value, in order: the one road to a statement is
// util::assignmentList over these values.
struct BoundValue {
    std::string name;
    std::string column;
    std::string value;
};
std::vector<BoundValue> fieldassignments(Host &host, const std::vector<std::string> &masknames,
                                         const std::vector<std::string> &maskfields);

// Every date field's text as leaving the field would leave it (shorthands
// expanded, dates normalised; a text that is no date stays), without moving
// the focus.
void expanddatefields(Host &host, const Tables &tables);
// The text a date field named `name` would show after leaving it; `value`
// itself for any other field.
std::string expandedvalue(Host &host, const Tables &tables, std::string_view name, const std::string &value);

} // namespace mask
