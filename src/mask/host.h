#pragma once
// What the mask operations need of the window they build on: its components
// by name, the per-field tables and its outer size.
#include "ui/components.h"

#include <string>
#include <vector>

class QWidget;

namespace mask {

// One row per tag of the mask description, in tag order.
struct Tables {
    std::vector<std::string> masknames;
    std::vector<std::string> maskfields;
    std::vector<std::string> maskparams;
    std::vector<std::string> maskdefaults;
};

class Host {
public:
    virtual ~Host() = default;
    virtual QWidget *hostWidget() = 0;
    virtual ui::Components &components() = 0;
    virtual Tables &tables() = 0;
    // Outer size, caption and borders included ("parentw"/"parenth").
    virtual void setOuterWidth(int w) = 0;
    virtual void setOuterHeight(int h) = 0;
};

// The host a mask control belongs to, or nullptr.
Host *hostOf(const QWidget *control);

} // namespace mask
