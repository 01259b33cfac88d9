#pragma once
// While a save runs the mask keeps what is on screen: edits turn read-only,
// check boxes and lists take no clicks or keys (moving on with Tab stays possible).
#include <QObject>
#include <vector>

class QWidget;

namespace ui {

class InputFreeze : public QObject {
public:
    using QObject::QObject;
    // Freezes (or frees) each of `fields`.
    void apply(const std::vector<QWidget *> &fields, bool on);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
};

} // namespace ui
