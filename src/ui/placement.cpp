/*
 * Lays children out against the edges of their parent and keeps a Tab order for each parent, with
 * the state hung on the widgets themselves: the side as a property of the child, the order as a
 * helper object owned by the parent. setAlign stores the side and lays out at once; an event
 * filter on the parent repeats the layout on resize. Registering, moving and reordering edit the
 * per-parent lists only. applyTabChain carries those lists into Qt's focus chain, so it has to be
 * called after such edits.
 */
#include "ui/placement.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace ui {

namespace {
constexpr char alignProp[] = "rozAlign";
constexpr char alignerProp[] = "rozAligner";
constexpr char tabListProp[] = "rozTabList";

// Lives as a child of a parent with aligned children and re-aligns them on resize.
class Aligner : public QObject {
public:
    explicit Aligner(QWidget *parent) : QObject(parent) { parent->installEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Resize)
            realign(static_cast<QWidget *>(o));
        return false;
    }
    static void realign(QWidget *parent);
};

void Aligner::realign(QWidget *parent)
{
    // One bucket per Align value, indexed by the enum's number: a value added to Align needs a
    // larger array.
    std::vector<QWidget *> groups[6];
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        // isHidden() is also true for a child that was not shown yet. The attribute test keeps
        // such a child in the layout, so only those hidden on purpose give up their space.
        if (!w || w->isWindow() || (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            continue;
        groups[int(alignOf(w))].push_back(w);
    }
    auto byPos = [](auto key) {
        return [key](QWidget *a, QWidget *b) { return key(a) < key(b); };
    };
    std::stable_sort(groups[int(Align::Top)].begin(), groups[int(Align::Top)].end(),
                     byPos([](QWidget *w) { return w->y(); }));
    // The negated far edge puts the control lying furthest out first, so it stays nearest the
    // edge.
    std::stable_sort(groups[int(Align::Bottom)].begin(), groups[int(Align::Bottom)].end(),
                     byPos([](QWidget *w) { return -(w->y() + w->height()); }));
    std::stable_sort(groups[int(Align::Left)].begin(), groups[int(Align::Left)].end(),
                     byPos([](QWidget *w) { return w->x(); }));
    std::stable_sort(groups[int(Align::Right)].begin(), groups[int(Align::Right)].end(),
                     byPos([](QWidget *w) { return -(w->x() + w->width()); }));

    // r is the space still free. Top and Bottom take its full width before Left and Right share
    // the remaining height, and Client gets the rest: in a 200x100 parent without margins, a
    // 20-high top and a 30-wide left child leave 170x80 at (30, 20).
    QRect r = parent->contentsRect();
    for (QWidget *w : groups[int(Align::Top)]) {
        w->setGeometry(r.left(), r.top(), r.width(), w->height());
        r.setTop(r.top() + w->height());
    }
    for (QWidget *w : groups[int(Align::Bottom)]) {
        // QRect::bottom() is top + height - 1, hence the + 1: in a 100-high area bottom() is 99
        // and a 20-high child goes to y 80.
        w->setGeometry(r.left(), r.bottom() + 1 - w->height(), r.width(), w->height());
        r.setBottom(r.bottom() - w->height());
    }
    for (QWidget *w : groups[int(Align::Left)]) {
        w->setGeometry(r.left(), r.top(), w->width(), std::max(0, r.height()));
        r.setLeft(r.left() + w->width());
    }
    for (QWidget *w : groups[int(Align::Right)]) {
        w->setGeometry(r.right() + 1 - w->width(), r.top(), w->width(), std::max(0, r.height()));
        r.setRight(r.right() - w->width());
    }
    for (QWidget *w : groups[int(Align::Client)])
        w->setGeometry(r.left(), r.top(), std::max(0, r.width()), std::max(0, r.height()));
}

// The Tab order of one parent's windowed children.
class TabList : public QObject {
public:
    explicit TabList(QWidget *parent) : QObject(parent) {}
    // Entries turn null by themselves when their widget is destroyed, so readers must allow for
    // null.
    std::vector<QPointer<QWidget>> order;
    // Found through a property of the parent, not by scanning its children.
    static TabList *of(QWidget *parent, bool create)
    {
        // The cast back from void * is unchecked, so this property must hold nothing but a
        // TabList. An unset property gives null.
        if (auto *t = static_cast<TabList *>(parent->property(tabListProp).value<void *>()))
            return t;
        if (!create)
            return nullptr;
        auto *t = new TabList(parent);
        parent->setProperty(tabListProp, QVariant::fromValue<void *>(t));
        return t;
    }
    void remove(QWidget *w)
    {
        order.erase(std::remove(order.begin(), order.end(), w), order.end());
    }
};

// Walks depth first, with last carrying the end of the chain across levels: a parent with A
// (holding A1) and B gives A, A1, B.
void chain(QWidget *parent, QWidget *&last)
{
    TabList *list = TabList::of(parent, false);
    if (!list)
        return;
    for (const auto &w : list->order) {
        // The parent test passes over a widget that was moved without reparent() and is still
        // listed here.
        if (!w || w->parentWidget() != parent)
            continue;
        if (last)
            QWidget::setTabOrder(last, w);
        last = w;
        chain(w, last);
    }
}
} // namespace

void setAlign(QWidget *w, Align a)
{
    w->setProperty(alignProp, int(a));
    QWidget *parent = w->parentWidget();
    if (!parent)
        return;
    // The flag keeps a parent to one Aligner; a second would repeat the layout on each resize.
    if (!parent->property(alignerProp).toBool()) {
        new Aligner(parent);
        parent->setProperty(alignerProp, true);
    }
    Aligner::realign(parent);
}

Align alignOf(const QWidget *w)
{
    const QVariant v = w->property(alignProp);
    return v.isValid() ? Align(v.toInt()) : Align::None;
}

void registerTab(QWidget *w)
{
    if (QWidget *parent = w->parentWidget())
        TabList::of(parent, true)->order.emplace_back(w);
}

void reparent(QWidget *w, QWidget *newParent)
{
    QWidget *old = w->parentWidget();
    if (old == newParent)
        return;
    // Must be read before the removal below. Only whether the widget was registered counts, as it
    // joins the end of the new parent's list.
    const int pos = old ? tabOrder(w) : -1;
    if (old)
        if (TabList *l = TabList::of(old, false))
            l->remove(w);
    w->setParent(newParent);
    if (pos >= 0)
        registerTab(w);
    if (alignOf(w) != Align::None)
        setAlign(w, alignOf(w));
    if (old && alignOf(w) != Align::None)
        Aligner::realign(old);
}

void setTabOrder(QWidget *w, int position)
{
    QWidget *parent = w->parentWidget();
    TabList *list = parent ? TabList::of(parent, false) : nullptr;
    if (!list)
        return;
    // Taken out first, so position counts among the others: in A, B, C, moving A to 1 gives B, A,
    // C.
    list->remove(w);
    // Out-of-range places put the control last, as the platform does.
    const auto n = list->order.size();
    const size_t at = (position < 0 || size_t(position) > n) ? n : size_t(position);
    list->order.insert(list->order.begin() + std::ptrdiff_t(at), w);
}

int tabOrder(const QWidget *w)
{
    QWidget *parent = w->parentWidget();
    TabList *list = parent ? TabList::of(parent, false) : nullptr;
    if (!list)
        return -1;
    for (size_t i = 0; i < list->order.size(); ++i)
        if (list->order[i] == w)
            return int(i);
    return -1;
}

void applyTabChain(QWidget *window)
{
    QWidget *last = nullptr;
    chain(window, last);
}

} // namespace ui
