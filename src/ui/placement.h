#pragma once
// The platform's alignment of controls to their parent's edges, and the Tab
// order kept per parent (Qt keeps one chain per window).
class QWidget;

namespace ui {

enum class Align { None, Top, Bottom, Left, Right, Client };

// Aligned children are laid out again whenever the parent is resized.
void setAlign(QWidget *w, Align a);
Align alignOf(const QWidget *w);

// Every windowed control is registered once, after it has its parent.
void registerTab(QWidget *w);
// Moves a registered control to another parent, keeping it in the Tab order.
void reparent(QWidget *w, QWidget *newParent);
void setTabOrder(QWidget *w, int position);
int tabOrder(const QWidget *w);
// Rebuilds Qt's focus chain of `window` from the per-parent orders.
void applyTabChain(QWidget *window);

} // namespace ui
