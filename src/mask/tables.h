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

// "COL='value',COL2='v''2' " for every named field bound to a column; "" when none.
std::string makesqlstr(Host &host, const std::vector<std::string> &masknames,
                       const std::vector<std::string> &maskfields);

// Quotes `value` as an SQL string literal: single quotes doubled.
std::string sqlLiteral(std::string_view value);

} // namespace mask
