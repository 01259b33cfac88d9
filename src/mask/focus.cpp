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

// The handlers follow the window's own focus: a field is entered when it
// becomes the focused control of its window (also when the window is first
// shown) and left when another control of the window takes the focus.
// Switching to another window, a popup or a message box leaves it entered.
class FocusWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::FocusIn && e->type() != QEvent::FocusOut)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(e)->reason();
        auto *w = static_cast<QWidget *>(o);
        if (e->type() == QEvent::FocusIn) {
            if (!entered_) {
                entered_ = true;
                ui::guarded([&] { editEnter(w); });
            }
        } else if (entered_ && reason != Qt::ActiveWindowFocusReason &&
                   reason != Qt::PopupFocusReason) {
            entered_ = false;
            ui::guarded([&] { editExit(w); });
        }
        return false;
    }

private:
    bool entered_ = false;
};
} // namespace

Host *hostOf(const QWidget *control)
{
    // The nearest host around the control: its window in the client, the main
    // window inside another window in the mask preview.
    for (const QWidget *w = control; w; w = w->parentWidget())
        if (auto *host = dynamic_cast<Host *>(const_cast<QWidget *>(w)))
            return host;
    return nullptr;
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
    // Attaching twice (a kind block run again) must not double the handlers.
    if (control->property("rozFocusHandlers").toBool())
        return;
    control->setProperty("rozFocusHandlers", true);
    control->installEventFilter(new FocusWatcher(control));
}

} // namespace mask
