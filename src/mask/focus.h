#pragma once
// Focus colouring, hints in the status bar and date expansion of mask fields.
#include "mask/expanddate.h"

#include <functional>

class QWidget;

namespace mask {

void editEnter(QWidget *control);
void editExit(QWidget *control);

// Calls editEnter/editExit on the control's focus changes within its window.
void attachFocusHandlers(QWidget *control);

// Today's local date; tests replace it (an empty function restores the clock).
Date today();
void setTodayProvider(std::function<Date()> provider);

} // namespace mask
