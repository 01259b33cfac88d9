/*
 * Pairs each tag of a mask with the widget made for it. A filter on the whole application records
 * widgets added to parentless widgets; take() ends the recording and matches one window's children
 * to the tags by position, then checks their class. An object serves for one window only, since
 * take() removes the filter and empties the record.
 */
#include "app/madecontrols.h"

#include "app/mainwindow.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QChildEvent>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

namespace app {

namespace {
bool madeAs(mask::Kind kind, QWidget *w)
{
    using mask::Kind;
    switch (kind) {
    case Kind::Label: return qobject_cast<QLabel *>(w);
    case Kind::Edit: return qobject_cast<ui::JvEdit *>(w);
    case Kind::Bevel: return qobject_cast<ui::Bevel *>(w);
    case Kind::Memo: return qobject_cast<QPlainTextEdit *>(w);
    case Kind::Panel: return qobject_cast<ui::Panel *>(w);
    case Kind::CheckBox: return qobject_cast<QCheckBox *>(w);
    case Kind::ComboBox: return qobject_cast<QComboBox *>(w);
    case Kind::Button: return qobject_cast<ui::PictureButton *>(w);
    case Kind::Unrecognised: return false;
    }
    return false;
}
} // namespace

MadeControls::MadeControls() { qApp->installEventFilter(this); }

MadeControls::~MadeControls() { qApp->removeEventFilter(this); }

bool MadeControls::eventFilter(QObject *o, QEvent *e)
{
    // A widget is added to its first parent while it is being made; only the
    // windows' direct children matter, later moves to a panel do not.
    if (noting_ && e->type() == QEvent::ChildAdded && o->isWidgetType() && !o->parent()) {
        // The child's constructor may still be running at this moment, so its class cannot be
        // tested yet; madeAs() does that later, from take().
        QObject *child = static_cast<QChildEvent *>(e)->child();
        if (child->isWidgetType())
            added_.push_back({o, static_cast<QWidget *>(child)});
    }
    return false;
}

std::vector<QPointer<QWidget>> MadeControls::take(Tmain &w, const std::vector<mask::TagFacts> &tags)
{
    noting_ = false;
    qApp->removeEventFilter(this);
    // A build that broke off has fewer masknames than there are tags; the tags beyond that point
    // are left out.
    const std::size_t read = std::min(tags.size(), w.maskTables.masknames.size());
    std::size_t recognised = 0;
    for (std::size_t i = 0; i < read; ++i)
        recognised += tags[i].kind != mask::Kind::Unrecognised;

    // The window's own controls come first; the mask's are the last ones added.
    std::vector<QWidget *> made;
    std::unordered_set<QWidget *> seen;
    for (const Added &a : added_)
        if (a.window == &w && seen.insert(a.child).second)
            made.push_back(a.child);
    added_.clear();
    if (made.size() < recognised)
        return {};
    // With five children noted and two recognised tags, the first three go and the last two stay.
    made.erase(made.begin(), made.end() - std::ptrdiff_t(recognised));

    std::vector<QPointer<QWidget>> out(read);
    std::size_t next = 0;
    for (std::size_t i = 0; i < read; ++i) {
        if (tags[i].kind != mask::Kind::Unrecognised) {
            if (!madeAs(tags[i].kind, made[next]))
                return {};
            out[i] = made[next++];
        } else if (tags[i].actsOnTag < i) {
            // Only an earlier tag's entry is already filled; any other index leaves nullptr.
            out[i] = out[tags[i].actsOnTag];
        }
    }
    return out;
}

} // namespace app
