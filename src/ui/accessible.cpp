/*
 * Gives Qt's accessibility layer a role and a name for the program's own widgets. Once
 * installAccessibility has registered factory, Qt calls it with a class name, and the Described it
 * returns answers later queries, taking the caption or title as the name.
 */
#include "ui/accessible.h"

#include "ui/widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace ui {

namespace {
// A stand-in described by a role and a text that it shows itself.
class Described : public QAccessibleWidget {
public:
    Described(QWidget *w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    QString text(QAccessible::Text t) const override
    {
        // A name set explicitly on the widget wins: it skips this branch and comes from the base
        // class.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (auto *p = qobject_cast<const Panel *>(widget()))
                return p->caption();
            if (auto *g = qobject_cast<const GroupBox *>(widget()))
                return g->title();
        }
        return QAccessibleWidget::text(t);
    }
};

// Qt asks with the object's own class name first and then with those of its base classes, so
// subclasses match too. The names carry the namespace because the meta-object reports them that
// way.
QAccessibleInterface *factory(const QString &className, QObject *o)
{
    auto *w = qobject_cast<QWidget *>(o);
    if (!w)
        return nullptr;
    if (className == QLatin1String("ui::Panel"))
        return new Described(w, QAccessible::Pane);
    if (className == QLatin1String("ui::GroupBox"))
        return new Described(w, QAccessible::Grouping);
    if (className == QLatin1String("ui::StatusBar"))
        return new Described(w, QAccessible::StatusBar);
    if (className == QLatin1String("ui::Bevel") || className == QLatin1String("ui::Shape"))
        return new Described(w, QAccessible::Separator);
    // Null lets Qt go on to other factories and base classes.
    return nullptr;
}
} // namespace

void installAccessibility()
{
    static bool installed = false;
    if (!std::exchange(installed, true))
        QAccessible::installFactory(factory);
}

void announceNameChange(QWidget *w)
{
    QAccessibleEvent e(w, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&e);
}

} // namespace ui
