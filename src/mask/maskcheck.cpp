/*
 * Builds the mask in the given window and reports in German what would go wrong or mislead there.
 * checkmask joins the findings about the text with those of checkbuild, which runs the builder
 * with a Recorder noting what became of each tag, names the fields, shows the window and only then
 * judges the widgets, because label buddies and final positions do not exist earlier. A tag has
 * the same number in the tag list and in the Recorder, and the loops stop at the shorter of the
 * two. Positions are indices into the comment-free text until src.fileOffset turns them into
 * places in the file.
 */
#include "mask/maskcheck.h"

#include "mask/accessnames.h"
#include "ui/placement.h"
#include "ui/qtext.h"
#include "ui/widgets.h"
#include "util/ascii.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace mask {

namespace {

// Keeps the builder's reports by tag number, so that the rules can run once the whole mask stands.
// A tag the builder said nothing about has no control and counts as not made.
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
        // Reports may skip tags, so the list grows up to the one asked for: a first report for tag
        // 3 makes four rows, three of them with default values. Growing can move the rows, so a
        // returned reference must not be kept across another call.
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
        // checkbuild takes a non-empty message as the sign of a refusal.
        at(tag).nameError = message;
        return true;
    }
};

// How findings name a control: one of the mask's by its name, or by what it
// is, with the line of the tag that made it; one of the window's own by what
// it is, in German; never by a designer name the administrator cannot see.
class Namer {
public:
    // Reads the Recorder only here, so the build must be finished before a Namer is made. The
    // source, the tags and the host are kept as references and must outlive it.
    Namer(const MaskSource &src, const std::vector<TagFacts> &tags, const Recorder &rec, Host &host)
        : src_(src), tags_(tags), host_(host)
    {
        for (std::size_t i = 0; i < rec.tags.size() && i < tags.size(); ++i)
            if (rec.tags[i].made)
                maker_.try_emplace(rec.tags[i].control, i);
    }
    bool isMasks(QWidget *w) const { return maker_.count(w) > 0; }
    // Throws for a control the mask did not make; ask isMasks first.
    std::size_t makerOf(QWidget *w) const { return maker_.at(w); }
    std::string nominative(QWidget *w) const { return name(w, false); }
    std::string dative(QWidget *w) const { return name(w, true); }
    // "im Hauptfenster", "in "p" (Zeile 1)", "in dem Rahmen "QAV Server""
    std::string inside(QWidget *w) const
    {
        return w == host_.hostWidget() ? std::string("im Hauptfenster") : "in " + dative(w);
    }

private:
    enum class Genus { F, N, M };
    static std::string article(Genus g, bool dative)
    {
        return g == Genus::F ? (dative ? "der " : "die ") : g == Genus::N ? (dative ? "dem " : "das ")
                                                                           : (dative ? "dem " : "der ");
    }
    static std::string shown(const QString &text)
    {
        // "&&" is an ampersand, a single "&" marks the mnemonic.
        QString out;
        // "&Speichern" becomes "Speichern" and "A && B" becomes "A & B". A "&" at the very end has
        // nothing to mark and stays.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('&') && i + 1 < text.size())
                ++i;
            out += text[i];
        }
        return quoted(ui::fromQ(out));
    }
    std::string name(QWidget *w, bool dative) const
    {
        if (w == host_.hostWidget())
            return dative ? "dem Hauptfenster" : "das Hauptfenster";
        if (const auto it = maker_.find(w); it != maker_.end()) {
            // The tag's start counts in the comment-free text; without fileOffset the line would
            // be wrong after a comment that spans lines.
            const std::string line =
                "Zeile " + std::to_string(src_.lineColumn(src_.fileOffset(tags_[it->second].start)).first);
            if (!w->objectName().isEmpty())
                return quoted(ui::fromQ(w->objectName())) + " (" + line + ")";
            // Whatever matches none of the tests is called a bevel, so a new kind of mask control
            // needs a line of its own here. The literal with "che" is split because a hex escape
            // takes in all hex digits that follow, and "c" is one.
            const auto [genus, noun] = qobject_cast<QLabel *>(w)                   ? std::pair(Genus::F, "Beschriftung")
                                       : qobject_cast<ui::JvEdit *>(w)             ? std::pair(Genus::N, "Eingabefeld")
                                       : qobject_cast<QPlainTextEdit *>(w)         ? std::pair(Genus::N, "Memo")
                                       : qobject_cast<ui::Panel *>(w)              ? std::pair(Genus::N, "Panel")
                                       : qobject_cast<QCheckBox *>(w)              ? std::pair(Genus::N, "Kontrollk\xE4stchen")
                                       : qobject_cast<QComboBox *>(w)              ? std::pair(Genus::N, "Kombinationsfeld")
                                       : qobject_cast<ui::PictureButton *>(w)      ? std::pair(Genus::F, "Schaltfl\xE4" "che")
                                                                                   : std::pair(Genus::M, "Bevel");
            return article(genus, dative) + noun + " aus " + line;
        }
        // The window's own controls, by what the clerk sees of them.
        if (qobject_cast<ui::StatusBar *>(w))
            return article(Genus::F, dative) + "Statusleiste";
        if (qobject_cast<ui::DataGrid *>(w))
            return article(Genus::F, dative) + "Einsatzliste";
        if (auto *bar = qobject_cast<ui::CaptionBar *>(w))
            return article(Genus::F, dative) + "Titelleiste " + shown(bar->text());
        if (auto *box = qobject_cast<ui::GroupBox *>(w))
            return article(Genus::M, dative) + "Rahmen " + shown(box->title());
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            return article(Genus::F, dative) + "Schaltfl\xE4" "che " + shown(button->text());
        if (auto *label = qobject_cast<QLabel *>(w))
            return article(Genus::F, dative) + "Beschriftung " + shown(label->text()) + " des Fensters";
        if (auto *panel = qobject_cast<ui::Panel *>(w))
            return article(Genus::F, dative) + "Anzeige " + shown(panel->caption());
        // The last resort for a control of the window that none of the tests above knows, so that
        // a finding always has something to call it.
        return article(Genus::N, dative) + "Steuerelement des Fensters";
    }

    const MaskSource &src_;
    const std::vector<TagFacts> &tags_;
    Host &host_;
    std::unordered_map<QWidget *, std::size_t> maker_;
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
    // Must be asked before the control itself is added, or it would find itself. The grid only
    // narrows the choice; the comparison of the rectangles decides. Gives nullptr when nothing
    // overlaps.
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
    // Enters the control in each cell it touches, so that any overlapping sibling shares at least
    // one cell with it. The cells are not updated later: a control must have its final place when
    // it is added.
    void add(QWidget *w)
    {
        forCells(w->parentWidget(), w->geometry(), [w](std::vector<QWidget *> &cell) {
            cell.push_back(w);
            return false;
        });
    }

private:
    // In pixels. A control from x 40 to 99 touches the columns 1 to 3.
    static constexpr int cell = 32;
    // Calls `f` on every cell `r` touches until it returns true.
    template <typename F> void forCells(QWidget *parent, const QRect &r, F f)
    {
        // A control without width or height covers nothing: it is neither entered nor found.
        if (r.isEmpty())
            return;
        auto &grid = grids_[parent];
        // The key holds the row in its upper 32 bits and the column in its lower ones. The column
        // goes in unsigned, as the sign bits of a negative one would otherwise spoil the row.
        // Division rounds towards zero, so the pixels -31 to 31 share cell 0, which costs a few
        // more comparisons but misses no overlap.
        for (int y = r.top() / cell; y <= r.bottom() / cell; ++y)
            for (int x = r.left() / cell; x <= r.right() / cell; ++x)
                if (f(grid[(std::int64_t(y) << 32) ^ std::uint32_t(x)]))
                    return;
    }
    // One grid for each parent, because geometry counts from the parent's corner and can be
    // compared among siblings only.
    std::unordered_map<QWidget *, std::unordered_map<std::int64_t, std::vector<QWidget *>>> grids_;
};
// Where a finding about an attribute points: its name in the clean text, else the tag's "<".
std::size_t attributeIn(const MaskSource &src, const TagFacts &t, std::string_view name)
{
    // The subtraction below holds only because the tag's text, and so each attribute name, is a
    // view into the clean text. With a copy of the tag it would be meaningless.
    const TagAttributes attrs(t.text);
    for (const TagAttributes::Attribute &a : attrs.all())
        if (util::equalsNoCase(a.name, name))
            return std::size_t(a.name.data() - src.clean().data());
    return t.start;
}

// What the rules below share: the tags, what the builder made of them, and
// where their findings go.
struct Built {
    const MaskSource &src;
    const std::vector<TagFacts> &tags;
    const Recorder &rec;
    Host &host;
    const Namer &namer;
    std::vector<Finding> &out;
    // The tag a finding belongs to and the place it points at are given apart, as the place may be
    // an attribute within the tag.
    void add(std::size_t tag, std::size_t cleanIndex, Severity s, const char *code, std::string text) const
    {
        out.push_back({src.fileOffset(cleanIndex), s, std::move(text), tag, code});
    }
    std::size_t attributeAt(std::size_t tag, std::string_view name) const { return attributeIn(src, tags[tag], name); }
    int lineOf(std::size_t cleanIndex) const { return src.lineColumn(src.fileOffset(cleanIndex)).first; }
};

// Mnemonics: a label's reaches only the field it describes; the window's own
// keys; one key for two controls.
void checkkeys(const Built &b)
{
    struct KeyUse {
        std::string caption;
        int line;
    };
    // Holds only keys that reach a control of the mask; labels without a field and the window's
    // own keys are sorted out before.
    std::unordered_map<char, KeyUse> keys; // mnemonic -> first caption with it
    for (std::size_t i = 0; i < b.tags.size() && i < b.rec.tags.size(); ++i) {
        const TagFacts &t = b.tags[i];
        const auto caption = TagAttributes(t.text).find("caption");
        if (!caption || !(t.actsOn == Kind::Label || t.actsOn == Kind::CheckBox || t.actsOn == Kind::Button))
            continue;
        const auto key = mnemonic(*caption);
        if (!key)
            continue;
        // The capital is for the message only; the comparisons below use the key as mnemonic
        // returned it.
        const char upper = char(*key >= 'a' && *key <= 'z' ? *key - 'a' + 'A' : *key);
        const std::string alt = "Alt+" + std::string(1, upper);
        const std::size_t at = b.attributeAt(i, "caption");
        // A label takes its key only with a field to move to; without one the key does nothing.
        if (auto *label = qobject_cast<QLabel *>(b.rec.tags[i].control); label && !label->buddy()) {
            // A label that is not visible gets no finding. Visible or not, a label without a field
            // leaves the loop here, so its dead key cannot clash with another control's.
            if (label->isVisibleTo(b.host.hostWidget()))
                b.add(i, at, Severity::Warning, "label-key-without-field",
                      "Tastenk\xFCrzel " + alt + " in " + quoted(*caption) +
                          " erreicht kein Feld: kein Eingabefeld, Memo oder Kombinationsfeld hat diese Beschriftung "
                          "als seine (dazu steht es in derselben Zeile rechts von ihr, ohne anderes Steuerelement "
                          "und ohne n\xE4here Beschriftung dazwischen, oder bis " + std::to_string(aboveGap) +
                          " Pixel unter ihr, links b\xFCndig), " + alt + " tut also nichts. Abhilfe: das Feld so "
                          "stellen oder das \"&\" weglassen (\"&&\" schreibt ein \"&\")");
            continue;
        }
        if (windowkeys().find(*key) != std::string_view::npos) {
            // Any key other than v and s is put down to "&Neu", so a further window key needs its
            // own caption here.
            const char *own = *key == 'v' ? "&Verbinden" : *key == 's' ? "&Speichern" : "&Neu";
            b.add(i, at, Severity::Error, "mnemonic-window-key",
                  "Tastenk\xFCrzel " + alt + " in " + quoted(*caption) + " geh\xF6rt dem Fenster (" + quoted(own) +
                      "): " + alt +
                      " wechselt dann bei jedem Druck zwischen beiden, jedes zweite Mal geschieht nicht, "
                      "was der Benutzer erwartet; einen anderen Buchstaben nach \"&\" w\xE4hlen "
                      "(\"&&\" schreibt ein \"&\")");
        } else if (const auto [it, fresh] = keys.try_emplace(*key, KeyUse{std::string(*caption), b.lineOf(at)});
                   !fresh) {
            // The first user of a key stays in the map, so a third control with the same key is
            // also reported against the first.
            b.add(i, at, Severity::Warning, "mnemonic-twice",
                  "Tastenk\xFCrzel " + alt + " in " + quoted(*caption) + " hat schon " + quoted(it->second.caption) +
                      " (Zeile " + std::to_string(it->second.line) + "): " + alt +
                      " springt bei jedem Druck abwechselnd zu einem der beiden");
        }
    }
}

// The Tab key's way through the mask's controls against the reading order:
// rows top to bottom, in a row left to right. The way is the window's focus
// chain, which is what Tab follows. Two controls share a row when their tops
// lie closer than half the shorter one's height.
void checktaborder(const Built &b)
{
    QWidget *window = b.host.hostWidget();
    std::vector<QWidget *> stops;
    // The focus chain is a ring that should lead back to the window. The limit, one more than the
    // window has descendants, ends the walk even if it does not.
    const qsizetype most = window->findChildren<QWidget *>().size() + 1;
    qsizetype steps = 0;
    for (QWidget *w = window->nextInFocusChain(); w && w != window && steps++ < most; w = w->nextInFocusChain())
        if (b.namer.isMasks(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisibleTo(window) &&
            w->isEnabledTo(window))
            stops.push_back(w);
    // Two stops may have different parents, so both are measured from the window's corner.
    auto box = [window](QWidget *w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    for (std::size_t k = 1; k < stops.size(); ++k) {
        const QRect from = box(stops[k - 1]), to = box(stops[k]);
        // Doubling the distance avoids halving an odd height. With heights of 21, tops at 100 and
        // 108 share a row (16 < 21), while tops at 100 and 111 do not (22).
        const bool sameRow = 2 * std::abs(from.top() - to.top()) < std::min(from.height(), to.height());
        const bool back = sameRow ? to.left() < from.left() : to.top() < from.top();
        if (!back)
            continue;
        // The finding goes to the tag that made the control jumped to. makerOf cannot throw here,
        // as only the mask's controls were taken as stops.
        const std::size_t tag = b.namer.makerOf(stops[k]);
        b.add(tag, b.tags[tag].start, Severity::Warning, "taborder-backwards",
              "die Tab-Taste springt von " + b.namer.dative(stops[k - 1]) +
                  (sameRow ? " in derselben Zeile nach links" : " nach oben") + " zu " + b.namer.dative(stops[k]) +
                  ", gegen die Leserichtung (Zeilen von oben nach unten, in einer Zeile von links nach rechts). "
                  "Abhilfe: die Tags in Leserichtung ordnen oder \"taborder\" anpassen");
    }
}

// A window larger than the smallest screen in use stands centred over its edges.
constexpr int smallScreenWidth = 1024, smallScreenHeight = 768;
// The platform's caption bar and left border, about, at 96 dpi.
constexpr int captionHeight = 30, borderWidth = 8;

void checkwindowsize(const Built &b)
{
    std::optional<std::size_t> heightTag, widthTag; // the last given wins
    for (std::size_t i = 0; i < b.tags.size() && i < b.rec.tags.size(); ++i) {
        const TagAttributes attrs(b.tags[i].text);
        if (attrs.find("parenth"))
            heightTag = i;
        if (attrs.find("parentw"))
            widthTag = i;
    }
    QWidget *window = b.host.hostWidget();
    // Either control may be missing from the window. Its position is then a placeholder, and the
    // tests below check the pointer before they use it.
    auto *hostEdit = qobject_cast<QWidget *>(b.host.components().find("srvhost"));
    auto *connect = qobject_cast<QWidget *>(b.host.components().find("connect_button"));
    const QPoint hostAt = hostEdit ? hostEdit->mapTo(window, QPoint(0, 0)) : QPoint();
    const QPoint connectAt = connect ? connect->mapTo(window, QPoint(0, 0)) : QPoint();
    if (heightTag) {
        const int h = TagAttributes(b.tags[*heightTag].text).integer("parenth");
        if (h > smallScreenHeight) {
            // Half the excess, rounded up: a height of 901 is 133 too much and gives 67 at each
            // edge.
            const int over = (h - smallScreenHeight + 1) / 2;
            // The position counts from below the caption bar, so the bar's height is added. With
            // srvhost at y 10 more than 40 pixels must be cut off, which happens from a height of
            // 849 on.
            const bool hostGone = hostEdit && connect && over > captionHeight + hostAt.y();
            b.add(*heightTag, b.attributeAt(*heightTag, "parenth"), Severity::Warning, "window-too-large",
                  "\"parenth\" " + std::to_string(h) + ": das Fenster ist h\xF6her als ein Bildschirm mit " +
                      std::to_string(smallScreenWidth) + " x " + std::to_string(smallScreenHeight) +
                      " Pixeln; mittig gestellt ragt es oben und unten je " + std::to_string(over) +
                      " Pixel \xFC" "ber den Rand, oben " +
                      (hostGone ? std::string("liegen dann die Titelleiste, \"Host\" und \"Verbinden\"")
                                : std::string("liegt dann die Titelleiste")) +
                      " au\xDF" "erhalb des Bildschirms, unten die Statusleiste. H\xF6" "chstens " +
                      std::to_string(smallScreenHeight) + " (mit Titelleiste und Rahmen)");
        }
    }
    if (widthTag) {
        const int w = TagAttributes(b.tags[*widthTag].text).integer("parentw");
        if (w > smallScreenWidth) {
            const int over = (w - smallScreenWidth + 1) / 2;
            // Sideways the two controls are judged one by one, each by its own left edge plus the
            // window's border. "Verbinden" is mentioned only together with "Host".
            const bool hostGone = hostEdit && over > borderWidth + hostAt.x();
            const bool connectGone = connect && over > borderWidth + connectAt.x();
            b.add(*widthTag, b.attributeAt(*widthTag, "parentw"), Severity::Warning, "window-too-large",
                  "\"parentw\" " + std::to_string(w) + ": das Fenster ist breiter als ein Bildschirm mit " +
                      std::to_string(smallScreenWidth) + " x " + std::to_string(smallScreenHeight) +
                      " Pixeln; mittig gestellt ragt es links und rechts je " + std::to_string(over) +
                      " Pixel \xFC" "ber den Rand" +
                      (hostGone ? std::string(", links liegen dann \"Host\"") +
                                      (connectGone ? " und \"Verbinden\"" : "") + " au\xDF" "erhalb des Bildschirms"
                                : std::string()) +
                      ". H\xF6" "chstens " + std::to_string(smallScreenWidth) + " (mit Rahmen)");
        }
    }
}
} // namespace

std::vector<Finding> checkbuild(const MaskSource &src, const std::vector<TagFacts> &tags, Host &host)
{
    Recorder rec;
    // The check gives the builder tables of its own, which end with this function.
    Tables tables;
    decodecompos(src.builderText(), host, host, tables, &rec);
    // What a label's "&" reaches: the field it describes, named as the window
    // names its fields, right after the build.
    namefields(host);
    // Aligned controls take their places once the window lays them out.
    host.hostWidget()->show();
    // Made only now because its constructor reads what the Recorder has gathered.
    const Namer namer(src, tags, rec, host);

    std::vector<Finding> out;
    // The tag under which the add below files a finding. Each loop must set it before it adds one.
    std::size_t current = 0;
    auto add = [&](std::size_t cleanIndex, Severity s, const char *code, std::string text) {
        out.push_back({src.fileOffset(cleanIndex), s, std::move(text), current, code});
    };
    auto attributeAt = [&](const TagFacts &t, std::string_view name) { return attributeIn(src, t, name); };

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
            // Relies on the builder reporting an ignored parent only for a tag that carries
            // "parent"; without the attribute there would be no value to take.
            const std::string wanted(*TagAttributes(t.text).find("parent"));
            std::string why;
            switch (*r.parentMiss) {
            case BuildObserver::ParentMiss::NotFound: {
                const auto named = lastNamed().find(util::foldedAscii(wanted));
                // The map holds the last tag giving the name, so one look tells whether any later
                // tag does. If tag 2 wants "p" and tag 5 makes it, 5 > 2 and the message speaks of
                // a later tag instead of an unknown component.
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
                "\"parent\": " + why + "; das Steuerelement bleibt " + namer.inside(r.stays));
        }
    }

    // Geometry and Tab order of what was made, as the window shows it at start.
    OverlapIndex overlaps;
    // Lets the next loop tell the window's own controls from the mask's. Those of the mask enter
    // the overlap index one at a time further down, so that a pair is reported once, at its later
    // tag.
    std::unordered_set<QWidget *> made;
    for (const Recorder::Tag &r : rec.tags)
        if (r.made)
            made.insert(r.control);
    // These are the direct children only: a mask control placed inside a group box is not compared
    // with what the window itself put in that box.
    for (QObject *o : host.hostWidget()->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && !made.count(w) && w->isVisibleTo(host.hostWidget()) && occupiesSpace(w))
            overlaps.add(w); // the window's own controls, which mask controls must not cover
    }
    // Parent and order together form the key, since the same number under two parents is no
    // conflict. The value is the first tag that gave it.
    std::map<std::pair<QWidget *, int>, std::size_t> tabOrders;
    for (std::size_t i = 0; i < tags.size() && i < rec.tags.size(); ++i) {
        current = i;
        const Recorder::Tag &r = rec.tags[i];
        const TagFacts &t = tags[i];
        const TagAttributes attrs(t.text);
        if (r.control && ui::isWindowed(r.control) && attrs.find("taborder")) {
            const int order = attrs.integer("taborder");
            auto [it, fresh] = tabOrders.try_emplace({r.control->parentWidget(), order}, i);
            // Two tags may give the same control the same order; only a different control makes it
            // a clash.
            if (!fresh && rec.tags[it->second].control != r.control) {
                const auto [line, column] = src.lineColumn(src.fileOffset(tags[it->second].start));
                add(attributeAt(t, "taborder"), Severity::Warning, "taborder-twice",
                    "\"taborder\" " + std::to_string(order) + " hat " + namer.inside(r.control->parentWidget()) +
                        " schon der Tag in Zeile " + std::to_string(line) +
                        ": dieser sp\xE4tere Tag bekommt den Platz, der fr\xFChere r\xFC" "ckt hinter ihn");
            }
        }
        // Tags that merely act on an existing control are passed over, so each control is judged
        // once, at the tag that made it and with the geometry it has after the whole build.
        if (!r.made || !r.control)
            continue;
        QWidget *w = r.control;
        QWidget *parent = w->parentWidget();
        if (!parent || !w->isVisibleTo(host.hostWidget()))
            continue;
        const QRect g = w->geometry();
        // In a parent 200 pixels wide, a control 20 wide at x 190 is partly outside: not
        // contained, but still intersecting. At x 200 it no longer intersects and is wholly
        // outside.
        if (!parent->rect().contains(g) && !g.isEmpty()) {
            const bool whole = !parent->rect().intersects(g);
            add(t.start, Severity::Warning, "outside-parent",
                "das Steuerelement (" + std::to_string(g.x()) + ", " + std::to_string(g.y()) + ", " +
                    std::to_string(g.width()) + " x " + std::to_string(g.height()) + ") liegt " +
                    (whole ? "ganz" : "teilweise") + " au\xDF" "erhalb " +
                    (parent == host.hostWidget() ? std::string("des Hauptfensters") : "von " + namer.dative(parent)) + " (" +
                    std::to_string(parent->width()) + " x " + std::to_string(parent->height()) +
                    ") und ist dort " + (whole ? "nicht" : "nicht ganz") + " zu sehen");
        }
        if (occupiesSpace(w)) {
            // Asking comes before adding, and only one partner is returned, so a control gets at
            // most one such finding however many it covers.
            if (QWidget *other = overlaps.firstOverlap(w))
                add(t.start, Severity::Warning, "overlap",
                    namer.nominative(w) + " und " + namer.nominative(other) + " " + namer.inside(parent) +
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
        // Stays null unless one of the cases below finds the name on show, so it carries the
        // verdict as well as the advice.
        const char *mend = nullptr;
        const char *what = nullptr;
        // An edit's maxlength cuts the name it shows.
        if (auto *edit = qobject_cast<ui::JvEdit *>(r.control);
            edit && edit->QLineEdit::text() == name.left(edit->maxLength())) {
            // \x85 is the ellipsis in Windows-1252.
            mend = "text=\"\" oder info=\"\x85\"";
            what = "Eingabefeld";
        } else if (auto *memo = qobject_cast<QPlainTextEdit *>(r.control); memo && ui::memoText(memo) == name) {
            mend = "text=\"\"";
            what = "Memo";
        } else if (auto *combo = qobject_cast<QComboBox *>(r.control);
                   combo && combo->isEditable() && combo->currentText() == name) {
            // Only an editable combo box gets here; one with a fixed list has no free text that
            // could hold the name.
            mend = "text=\"\"";
            what = "Kombinationsfeld";
        }
        if (!mend)
            continue;
        // Judged at the last tag but reported at the one it acts on, where the advice has to be
        // applied. If that number is no valid tag, the finding stays at this one. current follows,
        // so that the finding's tag and its position agree.
        const std::size_t maker = tags[i].actsOnTag < tags.size() ? tags[i].actsOnTag : i;
        const std::string shown = ui::fromQ(name);
        current = maker;
        add(tags[maker].start, Severity::Warning, "shows-name",
            std::string(what) + " " + quoted(shown) + " zeigt beim Start seinen Namen " + quoted(shown) +
                " als Text, bis die Maske zum ersten Mal geleert wird; wer ihn stehen l\xE4sst, speichert ihn. "
                "Abhilfe: " + mend);
    }

    // Holds references to the locals above and appends to the same list, so it must not outlive
    // this call.
    const Built built{src, tags, rec, host, namer, out};
    checkkeys(built);
    checktaborder(built);
    checkwindowsize(built);
    return out;
}

std::vector<Finding> checkmask(const MaskSource &src, Host &host)
{
    std::optional<std::size_t> unclosedTag;
    // Both checks get this one list, which is what makes the tag numbers in their findings
    // comparable.
    const std::vector<TagFacts> tags = readtags(src, &unclosedTag);
    std::vector<Finding> out = checktext(src, tags, unclosedTag);
    std::vector<Finding> built = checkbuild(src, tags, host);
    out.insert(out.end(), built.begin(), built.end());
    // Comes last because it has to see the findings about the text and about the build together.
    foldfollowons(out);
    return out;
}

} // namespace mask
