#pragma once
// The checker's rules that need the built controls: the builder itself runs on a
// main window made for checking, so refused names, ignored parents, geometry and
// Tab order are judged on what it really made.
#include "mask/builder.h"
#include "mask/checker.h"

namespace mask {

// Builds `src` on `host` (going on after a refused name as if it were valid) and
// returns the findings: refused names as errors, ignored parents, controls outside
// their parent or overlapping a sibling, two equal "taborder" in one parent, Tab
// against the reading order, Alt keys (the window's own, twice, a label's that
// reaches no field), a window larger than a 1024 x 768 screen.
std::vector<Finding> checkbuild(const MaskSource &src, const std::vector<TagFacts> &tags, Host &host);

// Everything: the text rules and the build rules.
std::vector<Finding> checkmask(const MaskSource &src, Host &host);

} // namespace mask
