/*
 * Blocks changes to a set of fields while Tab still moves between them. Line edits and memos go
 * read-only; other widgets get this object as an event filter that swallows mouse buttons, wheel
 * and other keys.
 */
#include "ui/inputfreeze.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace ui {

// Switching off makes text fields writable whatever they were before, so pass only fields that
// normally are.
void InputFreeze::apply(const std::vector<QWidget *> &fields, bool on)
{
    for (QWidget *w : fields) {
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            edit->setReadOnly(on);
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
            memo->setReadOnly(on);
        else if (on)
            w->installEventFilter(this);
        else
            w->removeEventFilter(this);
        // An editable combo box needs both: its inner line edit receives events that the filter on
        // the box does not see.
        if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->lineEdit())
            combo->lineEdit()->setReadOnly(on);
    }
}

bool InputFreeze::eventFilter(QObject *, QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const int key = static_cast<QKeyEvent *>(e)->key();
        return key != Qt::Key_Tab && key != Qt::Key_Backtab;
    }
    default:
        return false;
    }
}

} // namespace ui
