#pragma once
// Names for screen readers: each edit, memo and combo box of the mask is named
// by the label that describes it, as administrators already lay masks out.
#include "mask/host.h"

#include <QRect>
#include <optional>
#include <vector>

namespace mask {

// The label that describes a field, in the coordinates of their common parent:
//  1. on the same row: a label whose right edge is left of the field and whose
//     rows overlap the field's; the nearest one (smallest gap) wins, and no other
//     control may stand between the two on that row;
//  2. else just above: a label whose bottom is at most `aboveGap` (8) pixels above
//     the field's top, in the same column (their columns overlap and their left
//     edges are at most `columnSlack` (16) pixels apart); the nearest one wins.
// Labels with an empty caption or hidden ones are left out by the caller.
// Returns the index into `labels`, or nothing.
inline constexpr int aboveGap = 8;
inline constexpr int columnSlack = 16;
std::optional<std::size_t> describinglabel(const QRect &field, const std::vector<QRect> &labels,
                                           const std::vector<QRect> &otherControls);

// Names every named or unnamed edit, memo and combo box the builder made on
// `host`: by its describing label (made its buddy, so the relation is exposed and
// a label's mnemonic moves the focus there), else by its "hint", else by an edit's
// "info"; never by its component name. Every control with a "hint" gets it as its
// description. Check boxes, buttons and panels keep their captions.
void namefields(Host &host);

} // namespace mask
