#include "mask/focus.h"

#include "mask/host.h"
#include "mask/tables.h"
#include "ui/colors.h"
#include "ui/dialogs.h"
#include "ui/qtext.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QDate>
#include <QFocusEvent>
#include <QPlainTextEdit>

namespace mask {

namespace {
const QColor focusColor = ui::fromTColor(0xB3B3FF);

std::function<Date()> &provider()
{
    static std::function<Date()> p;
    return p;
}

bool isField(const QWidget *c)
{
    return qobject_cast<const ui::JvEdit *>(c) || qobject_cast<const QComboBox *>(c) ||
           qobject_cast<const QPlainTextEdit *>(c);
}

void setStatusHint(QWidget *control, const QString &text)
{
    Host *host = hostOf(control);
    if (!host)
        return;
    if (auto *sb = qobject_cast<ui::StatusBar *>(host->components().find("sb")))
        sb->setPanelText(0, text);
}

// Focus moves inside the window call the handlers; switching windows, opening
// a popup or a message box does not.
class FocusWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::FocusIn && e->type() != QEvent::FocusOut)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(e)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return false;
        auto *w = static_cast<QWidget *>(o);
        if (e->type() == QEvent::FocusIn)
            ui::guarded([&] { editEnter(w); });
        else
            ui::guarded([&] { editExit(w); });
        return false;
    }
};
} // namespace

Host *hostOf(const QWidget *control)
{
    return control ? dynamic_cast<Host *>(control->window()) : nullptr;
}

Date today()
{
    if (provider())
        return provider()();
    const QDate d = QDate::currentDate();
    return {d.year(), d.month(), d.day()};
}

void setTodayProvider(std::function<Date()> p) { provider() = std::move(p); }

void editEnter(QWidget *control)
{
    if (isField(control))
        ui::setBackground(control, focusColor);
    setStatusHint(control, control->property("hint").toString());
}

void editExit(QWidget *control)
{
    if (isField(control))
        ui::setBackground(control, ui::fromTColor(ui::clWindow));
    setStatusHint(control, {});
    Host *host = hostOf(control);
    if (!host)
        return;
    const Tables &t = host->tables();
    const std::string params = getcparam(ui::fromQ(control->objectName()), t.masknames, t.maskparams);
    if (params != "date")
        return;
    if (auto *edit = qobject_cast<ui::JvEdit *>(control))
        edit->setText(ui::toQ(expanddate(ui::fromQ(edit->value()), today())));
}

void attachFocusHandlers(QWidget *control)
{
    if (!control->findChild<FocusWatcher *>(QString(), Qt::FindDirectChildrenOnly))
        control->installEventFilter(new FocusWatcher(control));
}

} // namespace mask
