#include "mask/maskcheck.h"

#include "ui/placement.h"
#include "ui/qtext.h"
#include "ui/widgets.h"
#include "util/ascii.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QWidget>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace mask {

namespace {

std::string nameOf(QWidget *w, Host &host)
{
    if (w == host.hostWidget())
        return "Hauptfenster";
    const QString n = w->objectName();
    return n.isEmpty() ? std::string("(unbenannt)") : quoted(ui::fromQ(n));
}
// "im Hauptfenster", "in "panel1""
std::string inside(QWidget *w, Host &host)
{
    return w == host.hostWidget() ? std::string("im Hauptfenster") : "in " + nameOf(w, host);
}

struct Recorder : BuildObserver {
    struct Tag {
        QWidget *control = nullptr;
        bool made = false;
        std::optional<ParentMiss> parentMiss;
        QWidget *stays = nullptr;
        std::string nameError;
    };
    std::vector<Tag> tags;
    Tag &at(std::size_t i)
    {
        if (tags.size() <= i)
            tags.resize(i + 1);
        return tags[i];
    }
    void control(std::size_t tag, QWidget *c, bool made) override
    {
        at(tag).control = c;
        at(tag).made = made;
    }
    void parentIgnored(std::size_t tag, ParentMiss why, QWidget *stays) override
    {
        at(tag).parentMiss = why;
        at(tag).stays = stays;
    }
    bool nameRefused(std::size_t tag, const std::string &message) override
    {
        at(tag).nameError = message;
        return true;
    }
};

// Only what is drawn on top of its parent's background counts for overlaps:
// bevels and shapes are frames and bands that other controls stand on.
bool occupiesSpace(const QWidget *w)
{
    return !qobject_cast<const ui::Bevel *>(w) && !qobject_cast<const ui::Shape *>(w);
}

// Finds, for each control in turn, the first earlier sibling it overlaps, looking
// only at siblings in the same cells of a coarse grid: linear for masks whose
// controls are spread over the window, as masks are.
class OverlapIndex {
public:
    QWidget *firstOverlap(QWidget *w)
    {
        const QRect r = w->geometry();
        QWidget *hit = nullptr;
        forCells(w->parentWidget(), r, [&](std::vector<QWidget *> &cell) {
            // The latest first: a neighbour just placed is the likeliest to overlap.
            for (auto it = cell.rbegin(); it != cell.rend(); ++it)
                if ((*it)->geometry().intersects(r)) {
                    hit = *it;
                    return true;
                }
            return false;
        });
        return hit;
    }
    void add(QWidget *w)
    {
        forCells(w->parentWidget(), w->geometry(), [w](std::vector<QWidget *> &cell) {
            cell.push_back(w);
            return false;
        });
    }

private:
    static constexpr int cell = 32;
    // Calls `f` on every cell `r` touches until it returns true.
    template <typename F> void forCells(QWidget *parent, const QRect &r, F f)
    {
        if (r.isEmpty())
            return;
        auto &grid = grids_[parent];
        for (int y = r.top() / cell; y <= r.bottom() / cell; ++y)
            for (int x = r.left() / cell; x <= r.right() / cell; ++x)
                if (f(grid[(std::int64_t(y) << 32) ^ std::uint32_t(x)]))
                    return;
    }
    std::unordered_map<QWidget *, std::unordered_map<std::int64_t, std::vector<QWidget *>>> grids_;
};
} // namespace

std::vector<Finding> checkbuild(const MaskSource &src, const std::vector<TagFacts> &tags, Host &host)
{
    Recorder rec;
    Tables tables;
    decodecompos(src.builderText(), host, host, tables, &rec);
    // Aligned controls take their places once the window lays them out.
    host.hostWidget()->show();

    std::vector<Finding> out;
    std::size_t current = 0;
    auto add = [&](std::size_t cleanIndex, Severity s, const char *code, std::string text) {
        out.push_back({src.fileOffset(cleanIndex), s, std::move(text), current, code});
    };
    auto attributeAt = [&](const TagFacts &t, std::string_view name) {
        const TagAttributes attrs(t.text);
        for (const TagAttributes::Attribute &a : attrs.all())
            if (util::equalsNoCase(a.name, name))
                return std::size_t(a.name.data() - src.clean().data());
        return t.start;
    };

    // The last tag giving each name (folded), built once when a parent is not found.
    std::optional<std::unordered_map<std::string, std::size_t>> names;
    auto lastNamed = [&]() -> const std::unordered_map<std::string, std::size_t> & {
        if (!names) {
            names.emplace();
            for (std::size_t k = 0; k < tags.size(); ++k)
                if (const auto n = TagAttributes(tags[k].text).find("name"))
                    (*names)[util::foldedAscii(*n)] = k;
        }
        return *names;
    };
    for (std::size_t i = 0; i < tags.size() && i < rec.tags.size(); ++i) {
        current = i;
        const TagFacts &t = tags[i];
        const Recorder::Tag &r = rec.tags[i];
        if (!r.nameError.empty())
            add(attributeAt(t, "name"), Severity::Error, "name-refused",
                r.nameError + " (die Maske endet beim Start an diesem Tag)");
        if (r.parentMiss) {
            const std::string wanted(*TagAttributes(t.text).find("parent"));
            std::string why;
            switch (*r.parentMiss) {
            case BuildObserver::ParentMiss::NotFound: {
                const auto named = lastNamed().find(util::foldedAscii(wanted));
                const bool later = named != lastNamed().end() && named->second > i;
                why = later ? quoted(wanted) + " entsteht erst bei einem sp\xE4teren Tag"
                            : "es gibt keine Komponente " + quoted(wanted);
                break;
            }
            case BuildObserver::ParentMiss::NotWindowed:
                why = quoted(wanted) + " kann kein Elternelement sein (kein fensterbehaftetes Steuerelement)";
                break;
            case BuildObserver::ParentMiss::Itself:
                why = quoted(wanted) + " ist das Steuerelement selbst oder liegt in ihm";
                break;
            }
            add(attributeAt(t, "parent"), Severity::Warning, "parent-ignored",
                "\"parent\": " + why + "; das Steuerelement bleibt " + inside(r.stays, host));
        }
    }

    // Geometry and Tab order of what was made, as the window shows it at start.
    OverlapIndex overlaps;
    std::unordered_set<QWidget *> made;
    for (const Recorder::Tag &r : rec.tags)
        if (r.made)
            made.insert(r.control);
    for (QObject *o : host.hostWidget()->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && !made.count(w) && w->isVisibleTo(host.hostWidget()) && occupiesSpace(w))
            overlaps.add(w); // the window's own controls, which mask controls must not cover
    }
    std::map<std::pair<QWidget *, int>, std::size_t> tabOrders;
    for (std::size_t i = 0; i < tags.size() && i < rec.tags.size(); ++i) {
        current = i;
        const Recorder::Tag &r = rec.tags[i];
        const TagFacts &t = tags[i];
        const TagAttributes attrs(t.text);
        if (r.control && ui::isWindowed(r.control) && attrs.find("taborder")) {
            const int order = attrs.integer("taborder");
            auto [it, fresh] = tabOrders.try_emplace({r.control->parentWidget(), order}, i);
            if (!fresh && rec.tags[it->second].control != r.control) {
                const auto [line, column] = src.lineColumn(src.fileOffset(tags[it->second].start));
                add(attributeAt(t, "taborder"), Severity::Warning, "taborder-twice",
                    "\"taborder\" " + std::to_string(order) + " hat " + inside(r.control->parentWidget(), host) +
                        " schon der Tag in Zeile " + std::to_string(line) +
                        ": dieser sp\xE4tere Tag bekommt den Platz, der fr\xFChere r\xFC" "ckt hinter ihn");
            }
        }
        if (!r.made || !r.control)
            continue;
        QWidget *w = r.control;
        QWidget *parent = w->parentWidget();
        if (!parent || !w->isVisibleTo(host.hostWidget()))
            continue;
        const QRect g = w->geometry();
        if (!parent->rect().contains(g) && !g.isEmpty()) {
            const bool whole = !parent->rect().intersects(g);
            add(t.start, Severity::Warning, "outside-parent",
                "das Steuerelement (" + std::to_string(g.x()) + ", " + std::to_string(g.y()) + ", " +
                    std::to_string(g.width()) + " x " + std::to_string(g.height()) + ") liegt " +
                    (whole ? "ganz" : "teilweise") + " au\xDF" "erhalb " +
                    (parent == host.hostWidget() ? std::string("des Hauptfensters") : "von " + nameOf(parent, host)) + " (" +
                    std::to_string(parent->width()) + " x " + std::to_string(parent->height()) +
                    ") und ist dort " + (whole ? "nicht" : "nicht ganz") + " zu sehen");
        }
        if (occupiesSpace(w)) {
            if (QWidget *other = overlaps.firstOverlap(w))
                add(t.start, Severity::Warning, "overlap",
                    "das Steuerelement und " + nameOf(other, host) + " " + inside(parent, host) +
                        " \xFC" "berdecken einander");
            overlaps.add(w);
        }
    }

    // A named field without a text of its own shows its name from the start (the
    // platform gives a control its name as its text) until the first reset, and
    // a save before that stores the name.
    for (std::size_t i = 0; i < tags.size() && i < rec.tags.size(); ++i) {
        current = i;
        const Recorder::Tag &r = rec.tags[i];
        if (!r.control || (i + 1 < rec.tags.size() && rec.tags[i + 1].control == r.control))
            continue; // judged at the last tag that acts on it, as the window shows it
        const QString name = r.control->objectName();
        if (name.isEmpty())
            continue;
        const char *mend = nullptr;
        const char *what = nullptr;
        // An edit's maxlength cuts the name it shows.
        if (auto *edit = qobject_cast<ui::JvEdit *>(r.control);
            edit && edit->QLineEdit::text() == name.left(edit->maxLength())) {
            mend = "text=\"\" oder info=\"\x85\"";
            what = "Eingabefeld";
        } else if (auto *memo = qobject_cast<QPlainTextEdit *>(r.control); memo && ui::memoText(memo) == name) {
            mend = "text=\"\"";
            what = "Memo";
        } else if (auto *combo = qobject_cast<QComboBox *>(r.control);
                   combo && combo->isEditable() && combo->currentText() == name) {
            mend = "text=\"\"";
            what = "Kombinationsfeld";
        }
        if (!mend)
            continue;
        const std::size_t maker = tags[i].actsOnTag < tags.size() ? tags[i].actsOnTag : i;
        const std::string shown = ui::fromQ(name);
        current = maker;
        add(tags[maker].start, Severity::Warning, "shows-name",
            std::string(what) + " " + quoted(shown) + " zeigt beim Start seinen Namen " + quoted(shown) +
                " als Text, bis die Maske zum ersten Mal geleert wird; wer ihn stehen l\xE4sst, speichert ihn. "
                "Abhilfe: " + mend);
    }
    return out;
}

std::vector<Finding> checkmask(const MaskSource &src, Host &host)
{
    std::optional<std::size_t> unclosedTag;
    const std::vector<TagFacts> tags = readtags(src, &unclosedTag);
    std::vector<Finding> out = checktext(src, tags, unclosedTag);
    std::vector<Finding> built = checkbuild(src, tags, host);
    out.insert(out.end(), built.begin(), built.end());
    foldfollowons(out);
    return out;
}

} // namespace mask
