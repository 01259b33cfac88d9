#include "ui/components.h"

#include "ui/qtext.h"
#include "ui/widgets.h"
#include "util/errors.h"
#include "util/messages.h"

#include <QLabel>
#include <QWidget>

namespace ui {

namespace {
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
} // namespace

QObject *Components::find(std::string_view name) const
{
    if (name.empty())
        return nullptr;
    for (const auto &c : items_)
        if (c && equalNoCase(c->objectName(), name))
            return c.data();
    return nullptr;
}

std::vector<QObject *> Components::all() const
{
    std::vector<QObject *> out;
    for (const auto &c : items_)
        if (c)
            out.push_back(c.data());
    return out;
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

void setComponentName(const Components &owner, QObject *c, std::string_view name)
{
    if (!name.empty() && !isValidIdent(name))
        throw util::Error(util::format(util::msg::invalidComponentName, name));
    if (QObject *other = owner.find(name); other && other != c)
        throw util::Error(util::format(util::msg::duplicateComponent, name));
    const QString oldName = c->objectName();
    const QString newName = toQ(name);
    if (auto caption = captionOf(c); caption && *caption == oldName)
        setCaptionOf(c, newName);
    c->setObjectName(newName);
}

} // namespace ui
