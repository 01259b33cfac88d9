/*
 * Reads, resets, fills and checks the input controls of a built mask as pairs of control name and
 * text. fieldsOf picks the controls by walking the mask's name table, and the other functions work
 * on its list, so they agree on which controls count and in which order. kindLetter decides what
 * is a field at all, and valueOf turns its state into text. The required and unique marks live on
 * the widgets themselves as dynamic properties, so a required mark must be set before
 * firstemptyrequired can see it.
 */
#include "mask/fieldvalues.h"

#include "mask/drafttext.h"
#include "ui/charfilter.h"
#include "ui/qtext.h"
#include "ui/widgets.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <unordered_map>

namespace mask {

namespace {
using ui::fromQ;
using ui::toQ;

// Returns 0 for a widget that holds no value, which is how fieldsOf leaves it out. The letters
// also go into maskfingerprint, so changing one changes the fingerprint of every mask with such a
// control.
char kindLetter(const QWidget *w)
{
    if (qobject_cast<const ui::JvEdit *>(w))
        return 'e';
    if (qobject_cast<const QPlainTextEdit *>(w))
        return 'm';
    if (qobject_cast<const QCheckBox *>(w))
        return 'c';
    if (auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable() ? 'x' : 'l';
    return 0;
}

std::string valueOf(QWidget *w)
{
    if (auto *edit = qobject_cast<ui::JvEdit *>(w))
        return fromQ(edit->text());
    if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
        return fromQ(ui::memoText(memo));
    if (auto *check = qobject_cast<QCheckBox *>(w))
        return check->isChecked() ? "1" : "0";
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        if (combo->isEditable())
            return fromQ(combo->currentText());
        // With nothing selected the value is empty, the same as for a selected item with empty
        // text.
        return combo->currentIndex() >= 0 ? fromQ(combo->itemText(combo->currentIndex())) : "";
    }
    return {};
}

// A memo keeps its lines, joined by CR LF.
std::string memoLines(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR LF, CR and LF each count as one break: "a\nb\rc" becomes "a\r\nb\r\nc".
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}
} // namespace

namespace {
struct NamedField {
    QWidget *control;
    std::size_t lastRow; // clearmask sets a control from every row naming it: the last one wins
};

// The named fields in mask order, each once, in one pass over the rows.
std::vector<NamedField> fieldsOf(Host &host, const Tables &tables)
{
    std::vector<NamedField> out;
    // Maps a control to its place in out. If rows 0 to 2 name A, B, A, the result is A with
    // lastRow 2, then B with lastRow 1: the first row sets the order, the last one the default.
    std::unordered_map<QWidget *, std::size_t> seen;
    for (std::size_t i = 0; i < tables.masknames.size(); ++i) {
        auto *w = qobject_cast<QWidget *>(host.components().find(tables.masknames[i]));
        if (!w || !kindLetter(w))
            continue;
        if (auto [it, fresh] = seen.try_emplace(w, out.size()); fresh)
            out.push_back({w, i});
        else
            out[it->second].lastRow = i;
    }
    return out;
}
} // namespace

std::vector<QWidget *> namedfields(Host &host, const Tables &tables)
{
    std::vector<QWidget *> out;
    for (const NamedField &f : fieldsOf(host, tables))
        out.push_back(f.control);
    return out;
}

FieldValues fieldvalues(Host &host, const Tables &tables)
{
    FieldValues out;
    for (QWidget *w : namedfields(host, tables))
        out.emplace_back(fromQ(w->objectName()), valueOf(w));
    return out;
}

// Works out what the fields would hold after a reset without touching them. The current value is
// the starting point and stays when the field's last row has no entry in maskdefaults.
FieldValues resetvalues(Host &host, const Tables &tables)
{
    FieldValues out;
    for (const auto &[w, row] : fieldsOf(host, tables)) {
        std::string value = valueOf(w);
        if (row < tables.maskdefaults.size()) {
            const std::string &reset = tables.maskdefaults[row];
            switch (kindLetter(w)) {
            case 'm': value = memoLines(reset); break;
            // Only "1" ticks the box; other texts, the empty one included, count as "0", the same
            // two values valueOf gives.
            case 'c': value = std::string(reset == "1" ? "1" : "0"); break;
            case 'l':
                // A reset value that is no item leaves the selection as it is.
                if (static_cast<QComboBox *>(w)->findText(toQ(reset), Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
                    value = reset;
                break;
            default: value = reset;
            }
        }
        out.emplace_back(fromQ(w->objectName()), std::move(value));
    }
    return out;
}

// Fields that values does not mention keep their content, and a name that belongs to no field is
// passed over.
void applyfieldvalues(Host &host, const Tables &tables, const FieldValues &values)
{
    const std::vector<QWidget *> fields = namedfields(host, tables);
    for (const auto &[name, value] : values) {
        QObject *c = host.components().find(name);
        // Also drops a name that was not found, since fieldsOf never lists a null pointer.
        if (std::find(fields.begin(), fields.end(), c) == fields.end())
            continue;
        const QString v = ui::storableOnly(toQ(value));
        if (auto *edit = qobject_cast<ui::JvEdit *>(c)) {
            edit->setText(v);
        } else if (auto *memo = qobject_cast<QPlainTextEdit *>(c)) {
            ui::setMemoText(memo, v);
        } else if (auto *check = qobject_cast<QCheckBox *>(c)) {
            check->setChecked(value == "1");
        } else if (auto *combo = qobject_cast<QComboBox *>(c)) {
            if (combo->isEditable())
                combo->setEditText(v);
            else if (const int item = combo->findText(v, Qt::MatchExactly | Qt::MatchCaseSensitive); item >= 0)
                combo->setCurrentIndex(item);
        }
    }
}

namespace {
const char *const requiredProperty = "rozRequired";
} // namespace

void setrequired(QWidget *field, bool required) { field->setProperty(requiredProperty, required); }

// A field that was never marked has no such property; the invalid QVariant then reads as false.
bool isrequired(const QWidget *field) { return field->property(requiredProperty).toBool(); }

namespace {
const char *const uniqueProperty = "rozUnique";
}
void setunique(QWidget *field, bool unique) { field->setProperty(uniqueProperty, unique); }
bool isunique(const QWidget *field) { return field->property(uniqueProperty).toBool(); }

// Stops at the first empty required field in mask order and returns its name together with a label
// fit for showing.
std::optional<EmptyRequired> firstemptyrequired(Host &host, const Tables &tables)
{
    for (QWidget *w : namedfields(host, tables)) {
        if (!isrequired(w))
            continue;
        const std::string value = valueOf(w);
        // A required check box must be ticked, because its "0" would otherwise pass as text.
        // Elsewhere spaces, tabs and line breaks alone count as empty.
        const bool empty = qobject_cast<QCheckBox *>(w) ? value != "1"
                                                         : value.find_first_not_of(" \t\r\n") == std::string::npos;
        if (!empty)
            continue;
        // As a screen reader names it: its label, else its hint (mask::namefields).
        QString label = w->accessibleName();
        if (auto *check = qobject_cast<QCheckBox *>(w); check && label.isEmpty())
            label = check->text().remove(QLatin1Char('&'));
        // Last resort, so the message can still name a field that has neither an accessible name
        // nor a caption.
        if (label.isEmpty())
            label = w->objectName();
        label.remove(QLatin1Char('&'));
        return EmptyRequired{fromQ(w->objectName()), fromQ(label)};
    }
    return std::nullopt;
}

// Hashes one line per field, such as "e:Name" or "c:Aktiv", in mask order. Adding, removing,
// renaming or reordering fields changes the hashed text, as does making a list combo box editable;
// the values typed in do not.
std::string maskfingerprint(Host &host, const Tables &tables)
{
    std::string ids;
    for (QWidget *w : namedfields(host, tables)) {
        ids.push_back(kindLetter(w));
        ids += ':';
        ids += fromQ(w->objectName());
        ids += '\n';
    }
    return fingerprintOf(ids);
}

} // namespace mask
