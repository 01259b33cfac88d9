#include "mask/builder.h"

#include "mask/fieldvalues.h"

#include "mask/focus.h"
#include "mask/markup.h"
#include "mask/reference.h"
#include "ui/colors.h"
#include "ui/placement.h"
#include "ui/qtext.h"
#include "ui/widgets.h"
#include "util/errors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QLabel>
#include <QPlainTextEdit>

namespace mask {

namespace {
using ui::toQ;

// Made at the platform's default sizes (the kinds' table).
QWidget *makeControl(Kind kind, QWidget *host, const TagAttributes &attrs)
{
    QWidget *w = nullptr;
    const QSize size(kindinfo(kind).width, kindinfo(kind).height);
    switch (kind) {
    case Kind::Label:
        w = new QLabel(host);
        w->resize(size);
        break;
    case Kind::Edit:
        w = new ui::JvEdit(host);
        w->resize(size);
        break;
    case Kind::Bevel:
        w = new ui::Bevel(host);
        w->resize(size);
        break;
    case Kind::Memo: {
        auto *memo = new QPlainTextEdit(host);
        // As the platform's memo (no WantTabs): Tab moves on, Return breaks the line.
        memo->setTabChangesFocus(true);
        memo->resize(size);
        w = memo;
        break;
    }
    case Kind::Panel:
        w = new ui::Panel(host);
        w->resize(size);
        break;
    case Kind::CheckBox:
        w = new QCheckBox(host);
        w->resize(size);
        break;
    case Kind::ComboBox: {
        // Editable, as the platform's default style, unless its own tag makes it a
        // drop-down list: then it is made as one at once, which ends the same (the
        // list drops a text set before it) but spares making and removing an
        // editor. The line edit gets a completer of its own without a model: Qt's
        // default one is the most expensive part of an editable combo box, and the
        // platform offers none.
        auto *combo = new QComboBox(host);
        if (attrs.integer("dropdownlist") != 1) {
            auto *edit = new QLineEdit(combo);
            edit->setCompleter(new QCompleter(edit));
            combo->setLineEdit(edit);
        }
        combo->resize(size);
        w = combo;
        break;
    }
    case Kind::Button: {
        auto *b = new ui::PictureButton(host);
        b->setHotTrackColor(ui::fromTColor(0x000080)); // maroon
        b->setButtonStyle(ui::PictureButton::Style::Flat);
        b->resize(size);
        w = b;
        break;
    }
    case Kind::Unrecognised:
        break;
    }
    return w;
}

// Climbs from `candidate` through its parents. decodecompos asks this before reparenting, because
// a control placed inside itself or its own child would close the parent chain into a loop.
bool isDescendantOrSelf(const QObject *candidate, const QObject *of)
{
    for (const QObject *p = candidate; p; p = p->parent())
        if (p == of)
            return true;
    return false;
}

// Applies the tag's own settings and its kind block to `c`.
class TagApplier {
public:
    // Keeps a reference to the attributes, which must outlive this object. `c` may be null: the
    // readers below still work then, but the methods that apply something use it unchecked, so
    // they may run only once a control exists.
    TagApplier(const TagAttributes &attrs, QWidget *c) : attrs_(attrs), c_(c) {}

    std::string text(std::string_view name) const { return attrs_.get(name); }
    bool has(std::string_view name) const { return attrs_.find(name).has_value(); }
    int integer(std::string_view name) const { return attrs_.integer(name); }
    bool flag(std::string_view name) const { return attrs_.flag(name); }

    // Each side is taken on its own and a missing one stays as it is: a new edit with only a width
    // of 200 becomes 200 by 21. Negative sizes count as 0. For an unaligned label kindBlock fits
    // the size to the caption afterwards.
    void geometry()
    {
        if (has("top"))
            c_->move(c_->x(), integer("top"));
        if (has("left"))
            c_->move(integer("left"), c_->y());
        if (has("height"))
            c_->resize(c_->width(), std::max(0, integer("height")));
        if (has("width"))
            c_->resize(std::max(0, integer("width")), c_->height());
    }

    void hintAndState()
    {
        if (has("hint"))
            c_->setProperty("hint", toQ(text("hint")));
        if (has("showhint"))
            c_->setProperty("showhint", flag("showhint"));
        // Worked out from the stored properties rather than from this tag, as hint and showhint
        // may come from different tags for the same control. A hint without showhint gives no
        // tooltip, but namefields still reads the property.
        if (has("hint") || has("showhint"))
            c_->setToolTip(c_->property("showhint").toBool() ? c_->property("hint").toString()
                                                             : QString());
        if (has("enabled"))
            c_->setEnabled(flag("enabled"));
        if (has("visible"))
            c_->setVisible(flag("visible"));
    }

    void alignment()
    {
        if (!has("align"))
            return;
        static constexpr std::pair<std::string_view, ui::Align> values[] = {
            {"top", ui::Align::Top},   {"bottom", ui::Align::Bottom}, {"client", ui::Align::Client},
            {"left", ui::Align::Left}, {"right", ui::Align::Right}};
        const std::string v = text("align");
        // A word that matches none of these leaves the alignment as it was.
        for (const auto &[word, align] : values)
            if (v == word)
                ui::setAlign(c_, align);
    }

    void tab()
    {
        if (!ui::isWindowed(c_))
            return;
        // Without a tab stop the control drops out of the Tab order but still takes the focus on a
        // click.
        if (has("tabstop"))
            c_->setFocusPolicy(flag("tabstop") ? Qt::StrongFocus : Qt::ClickFocus);
        if (has("taborder"))
            ui::setTabOrder(c_, integer("taborder"));
    }

    // caption, color, fontcolor, fontsize, bold: the common part of several blocks.
    void caption()
    {
        if (has("caption"))
            ui::setCaptionOf(c_, toQ(text("caption")));
    }
    void color()
    {
        if (has("color"))
            ui::setBackground(c_, ui::fromTColor(integer("color")));
    }
    void fontcolor()
    {
        if (has("fontcolor"))
            ui::setTextColor(c_, ui::fromTColor(integer("fontcolor")));
    }
    void fontsize()
    {
        if (!has("fontsize"))
            return;
        QFont f = c_->font();
        // Positive sizes are points, negative ones pixels: 10 gives 10 points, -11 gives 11
        // pixels. 0 keeps the present size, as Qt accepts neither a point nor a pixel size of 0.
        if (int size = integer("fontsize"); size > 0)
            f.setPointSize(size);
        else if (size < 0)
            f.setPixelSize(-size);
        c_->setFont(f);
    }
    void bold()
    {
        // Only 1 has an effect; a 0 in a later tag does not take bold away again.
        if (has("bold") && integer("bold") == 1) {
            QFont f = c_->font();
            f.setBold(true);
            c_->setFont(f);
        }
    }
    void captionBlock()
    {
        caption();
        color();
        fontcolor();
        fontsize();
        bold();
    }

    void kindBlock()
    {
        // An addition of this client: the save refuses the field empty.
        if (has("required") && (qobject_cast<ui::JvEdit *>(c_) || qobject_cast<QPlainTextEdit *>(c_) ||
                                qobject_cast<QCheckBox *>(c_) || qobject_cast<QComboBox *>(c_)))
            setrequired(c_, flag("required"));
        // Also an addition: a new patient with this value in the deployment already is asked about.
        if (has("unique") && (qobject_cast<ui::JvEdit *>(c_) || qobject_cast<QComboBox *>(c_)))
            setunique(c_, flag("unique"));
        if (auto *label = qobject_cast<QLabel *>(c_)) {
            captionBlock();
            if (ui::alignOf(label) == ui::Align::None)
                label->adjustSize(); // labels size themselves to their caption
        } else if (auto *panel = qobject_cast<ui::Panel *>(c_)) {
            captionBlock();
            if (has("raised") && integer("raised") == 0)
                panel->setBevelOuter(ui::Panel::Bevel::None);
        } else if (auto *button = qobject_cast<ui::PictureButton *>(c_)) {
            captionBlock();
            if (has("raised") && integer("raised") == 0)
                button->setButtonStyle(ui::PictureButton::Style::Raised);
        } else if (auto *edit = qobject_cast<ui::JvEdit *>(c_)) {
            if (has("text"))
                edit->setText(toQ(text("text")));
            if (has("flat"))
                edit->setFlat(flag("flat"));
            if (has("readonly"))
                edit->setReadOnly(flag("readonly"));
            color();
            if (has("maxlength")) {
                const int n = integer("maxlength");
                edit->setMaxLength(n > 0 ? n : 32767);
            }
            fontcolor();
            fontsize();
            bold();
            if (has("info")) {
                edit->setEmptyValue(toQ(text("info")));
                edit->setText({});
            }
            attachFocusHandlers(edit);
        } else if (auto *memo = qobject_cast<QPlainTextEdit *>(c_)) {
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            if (has("text"))
                ui::setMemoText(memo, toQ(text("text")));
            color();
            fontcolor();
            fontsize();
            if (has("readonly"))
                memo->setReadOnly(flag("readonly"));
            bold();
            attachFocusHandlers(memo);
        } else if (qobject_cast<QCheckBox *>(c_)) {
            captionBlock();
        } else if (auto *combo = qobject_cast<QComboBox *>(c_)) {
            if (has("text") && combo->isEditable())
                combo->setEditText(toQ(text("text")));
            color();
            fontcolor();
            fontsize();
            bold();
            if (has("dropdownlist") && integer("dropdownlist") == 1)
                combo->setEditable(false);
            addItems(combo);
            // A drop-down list starts on the item its "text" names (an addition:
            // its "text" was lost before, so no list started with a choice and
            // its default applied only from the first reset on).
            if (has("text") && !combo->isEditable())
                if (const int item = combo->findText(toQ(text("text")), Qt::MatchExactly | Qt::MatchCaseSensitive);
                    item >= 0)
                    combo->setCurrentIndex(item);
            attachFocusHandlers(combo);
        } else if (auto *bevel = qobject_cast<ui::Bevel *>(c_)) {
            if (has("raised") && integer("raised") == 1)
                bevel->setRaised(true);
        }
    }

private:
    void addItems(QComboBox *combo)
    {
        // Qt selects the first item added to an empty box; the platform selects none.
        const int index = combo->currentIndex();
        const QString typed = combo->currentText();
        bool added = false;
        // Items are numbered from 1 without gaps: with newitem1 and newitem3 given, only the first
        // is added.
        for (int n = 1;; ++n) {
            const std::string value = text("newitem" + std::to_string(n));
            if (!given(value))
                break;
            combo->addItem(toQ(value));
            added = true;
        }
        // Only a box that had no selection is reset; one chosen before stays. Selecting the first
        // item and going back to -1 both overwrite the editor, so the typed text is restored last.
        if (added && index < 0) {
            combo->setCurrentIndex(-1);
            if (combo->isEditable())
                combo->setEditText(typed);
        }
    }

    const TagAttributes &attrs_;
    QWidget *c_;
};
} // namespace

// Widgets are made on `host`, while their names are kept and looked up in `owner`. The tables are
// appended to, not cleared. `observer` may be null.
void decodecompos(std::string_view text, Host &owner, Host &host, Tables &tables, BuildObserver *observer)
{
    const std::string clean = removecomments(text);
    TagReader reader(clean);
    QWidget *current = nullptr;
    // The Tab chain is rebuilt also when a refused name ends the build early.
    struct ChainOnExit {
        QWidget *window;
        ~ChainOnExit() { ui::applyTabChain(window); }
    } chainOnExit{host.hostWidget()};

    for (std::size_t index = 0;; ++index) {
        const auto tagText = reader.next();
        if (!tagText)
            break;
        const std::string_view tag = *tagText;
        // Every tag gets a row in all four tables, so they stay equally long; the values are
        // written through back() further down.
        tables.masknames.emplace_back();
        tables.maskfields.emplace_back();
        tables.maskparams.emplace_back();
        tables.maskdefaults.emplace_back();

        const Kind kind = kindOf(tag);
        const TagAttributes attrs(tag);
        if (kind != Kind::Unrecognised) {
            current = makeControl(kind, host.hostWidget(), attrs);
            owner.components().add(current);
            if (ui::isWindowed(current))
                ui::registerTab(current);
        }
        // Told before parent, name and attributes are applied. `control` is still null when no
        // recognised tag has come yet.
        if (observer)
            observer->control(index, current, kind != Kind::Unrecognised);
        TagApplier tagged(attrs, current);

        // A "parent" must name an earlier windowed component; anything else leaves the host.
        if (current && tagged.has("parent")) {
            // A new control has no name at this point, so it can't find itself; a tag of
            // unrecognised kind can name the current control or one inside it, which the
            // descendant check catches. A miss is only reported, and the control stays where it
            // is.
            QObject *found = owner.components().find(tagged.text("parent"));
            if (ui::isWindowed(found) && !isDescendantOrSelf(found, current))
                ui::reparent(current, static_cast<QWidget *>(found));
            else if (observer)
                observer->parentIgnored(index,
                                        !found                    ? BuildObserver::ParentMiss::NotFound
                                        : !ui::isWindowed(found) ? BuildObserver::ParentMiss::NotWindowed
                                                                  : BuildObserver::ParentMiss::Itself,
                                        current->parentWidget());
        }
        // Sizes the host itself, so it works even before the first control.
        if (tagged.has("parenth"))
            host.setOuterHeight(tagged.integer("parenth"));
        if (tagged.has("parentw"))
            host.setOuterWidth(tagged.integer("parentw"));

        // Before any recognised tag there is no control for the rest to act on.
        if (current && tagged.has("name")) {
            try {
                ui::setComponentName(owner.components(), current, tagged.text("name"));
            } catch (const util::Error &e) {
                // Without an observer, or when it returns false, the error goes on to the caller
                // and ends the build; controls and rows made so far remain. If it returns true,
                // the refused name is set through rename and the build continues.
                if (!observer || !observer->nameRefused(index, e.what()))
                    throw;
                owner.components().rename(current, toQ(tagged.text("name")));
            }
        }

        tables.masknames.back() = tagged.text("name");
        tables.maskparams.back() = tagged.text("params");
        if (tagged.has("field"))
            tables.maskfields.back() = tagged.text("field");
        if (tagged.has("default"))
            tables.maskdefaults.back() = tagged.text("default");

        // Stands after the table row is filled, so a leading tag without a control keeps its name,
        // field and default.
        if (!current)
            continue;
        tagged.geometry();
        tagged.hintAndState();
        tagged.alignment();
        tagged.tab();
        // Last, because the label's sizing relies on the alignment set above.
        tagged.kindBlock();
    }
}

} // namespace mask
