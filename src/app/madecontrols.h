#pragma once
// Which control each tag of a mask made on a main window, learnt while the
// window builds itself: the builder makes one control per recognised tag, on
// the window, in file order, after the window's own controls.
#include "mask/checker.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <unordered_set>
#include <vector>

class Tmain;

namespace app {

class MadeControls : public QObject {
public:
    // Notes the widgets added to any window while it lives; made just before
    // the window is, ended (or `take`n) right after.
    MadeControls();
    ~MadeControls() override;

    // For every tag of `tags`, the control it made or acts on (nullptr: none),
    // for the tags the build of `w` read. Empty when what was noted does not
    // fit the tags (which would put a frame on the wrong control).
    std::vector<QPointer<QWidget>> take(Tmain &w, const std::vector<mask::TagFacts> &tags);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    struct Added {
        QObject *window;
        QWidget *child;
    };
    std::vector<Added> added_;
    bool noting_ = true;
};

} // namespace app
