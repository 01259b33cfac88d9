#pragma once
#include "mask/host.h"

#include <string_view>

namespace mask {

// Builds the mask described by `text` on `host`: one control per recognised
// tag, one row per tag in each table. Throws util::Error when a "name" is
// refused; what was built up to that tag stays.
void decodecompos(std::string_view text, Host &owner, Host &host, Tables &tables);

} // namespace mask
