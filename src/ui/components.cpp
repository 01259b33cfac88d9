/*
 * Keeps components in creation order with an index by ASCII-folded name, and checks names before
 * they are given. The index only grows: a rename adds an entry and leaves the old one, so find
 * compares each candidate with its object's present name. setComponentName is the checked way in;
 * Components::rename itself checks nothing.
 */
#include "ui/components.h"

#include "ui/qtext.h"
#include "ui/widgets.h"
#include "util/ascii.h"
#include "util/errors.h"
#include "util/messages.h"

#include <QLabel>
#include <QWidget>
#include <algorithm>

namespace ui {

namespace {
// Folds only A to Z and compares each byte of b as a Latin-1 code, in line with the toLatin1 used
// for the index key.
bool equalNoCase(const QString &a, std::string_view b)
{
    if (size_t(a.size()) != b.size())
        return false;
    for (size_t i = 0; i < b.size(); ++i) {
        char16_t x = a[qsizetype(i)].unicode();
        char16_t y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = char16_t(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char16_t(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

std::string folded(std::string_view name) { return util::foldedAscii(name); }
std::string folded(const QString &name) { return util::foldedAscii(name.toLatin1().toStdString()); }
} // namespace

void Components::add(QObject *c)
{
    // Unnamed components take a place too, so that a later rename can tell their creation order.
    items_.emplace_back(c);
    if (!c->objectName().isEmpty())
        byName_[folded(c->objectName())].push_back({c, items_.size() - 1});
}

void Components::rename(QObject *c, const QString &name)
{
    c->setObjectName(name);
    if (name.isEmpty())
        return;
    // Mostly the component just added: search from the back.
    std::size_t order = items_.size();
    while (order > 0 && items_[order - 1] != c)
        --order;
    // Never added: the object keeps its new name, but find will not see it.
    if (order == 0)
        return;
    --order;
    auto &list = byName_[folded(name)];
    // Goes in before the first later-made component: order 2 lands between 1 and 4. That way find
    // returns the earliest bearer of a name.
    auto at = std::find_if(list.begin(), list.end(), [&](const Entry &e) { return e.order > order; });
    list.insert(at, {c, order});
}

QObject *Components::find(std::string_view name) const
{
    if (name.empty())
        return nullptr;
    const auto it = byName_.find(folded(name));
    if (it == byName_.end())
        return nullptr;
    // An entry is stale once its component was renamed or destroyed.
    for (const Entry &e : it->second)
        if (e.object && equalNoCase(e.object->objectName(), name))
            return e.object.data();
    return nullptr;
}

bool isWindowed(const QObject *c)
{
    if (!c || !c->isWidgetType())
        return false;
    if (qobject_cast<const CaptionBar *>(c))
        return true;
    return !qobject_cast<const QLabel *>(c) && !qobject_cast<const Bevel *>(c) &&
           !qobject_cast<const Shape *>(c);
}

bool isValidIdent(std::string_view name)
{
    if (name.empty() || !isLetter(name[0]))
        return false;
    for (char c : name)
        if (!isLetter(c) && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

// Both checks throw before anything is changed. An empty name passes them, since find gives
// nullptr for it, and so does a change of case alone, since find then returns c itself.
void setComponentName(Components &owner, QObject *c, std::string_view name)
{
    if (!name.empty() && !isValidIdent(name))
        throw util::Error(util::format(util::msg::invalidComponentName, name));
    if (QObject *other = owner.find(name); other && other != c)
        throw util::Error(util::format(util::msg::duplicateComponent, name));
    const QString oldName = c->objectName();
    const QString newName = toQ(name);
    // Compared with the name from before the rename: a control named and captioned Button1 shows
    // the new name, one captioned otherwise keeps its text.
    if (auto caption = captionOf(c); caption && *caption == oldName)
        setCaptionOf(c, newName);
    owner.rename(c, newName);
}

} // namespace ui
