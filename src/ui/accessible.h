#pragma once
// What screen readers get from the stand-in widgets that Qt does not know:
// panels, group boxes, the status bar, bevels and shapes.
class QWidget;

namespace ui {

// Registers the accessibility descriptions of the stand-ins; once per program.
void installAccessibility();

// Tells screen readers that `w`'s name changed (a panel's caption, say).
void announceNameChange(QWidget *w);

} // namespace ui
