/*
 * Resets, reads and rewrites the mask's fields through parallel vectors, in which one index
 * describes the same control in the names, params, defaults and columns. Controls are looked up by
 * name in the host's components and told apart by qobject_cast, so a missing control or one of
 * another type is passed over. fieldassignments takes the texts as they stand: call
 * expanddatefields before it if dates are to be written out in full.
 */
#include "mask/tables.h"

#include "mask/expanddate.h"
#include "mask/focus.h"
#include "ui/qtext.h"
#include "ui/widgets.h"
#include "util/assignments.h"

#include <QCheckBox>
#include <QComboBox>

namespace mask {

// The first match wins. An unknown name and a control without params both give "", so the result
// cannot tell them apart.
std::string getcparam(std::string_view name, const std::vector<std::string> &masknames,
                      const std::vector<std::string> &maskparams)
{
    for (size_t i = 0; i < masknames.size() && i < maskparams.size(); ++i)
        if (masknames[i] == name)
            return maskparams[i];
    return {};
}

void clearmask(Host &host, const std::vector<std::string> &masknames,
               const std::vector<std::string> &maskdefaults)
{
    // Stops at the shorter vector, so a name without a default keeps its content.
    for (size_t i = 0; i < masknames.size() && i < maskdefaults.size(); ++i) {
        QObject *c = host.components().find(masknames[i]);
        const QString reset = ui::toQ(maskdefaults[i]);
        if (auto *edit = qobject_cast<ui::JvEdit *>(c)) {
            edit->setText(reset);
        } else if (auto *memo = qobject_cast<QPlainTextEdit *>(c)) {
            ui::setMemoText(memo, reset);
        } else if (auto *check = qobject_cast<QCheckBox *>(c)) {
            // Unchecking first makes a box that is already checked go off and on again, so its
            // toggled signal fires; setChecked(true) alone would do nothing.
            check->setChecked(false);
            check->setChecked(maskdefaults[i] == "1");
        } else if (auto *combo = qobject_cast<QComboBox *>(c)) {
            if (combo->isEditable()) {
                combo->setEditText(reset);
            } else {
                // A pure selection list takes no free text, so the first entry equal to the
                // default, case included, is selected. Without one the selection stays.
                for (int k = 0; k < combo->count(); ++k) {
                    if (combo->itemText(k) == reset) {
                        combo->setCurrentIndex(k);
                        break;
                    }
                }
            }
        }
    }
}

// Skips names without a column and controls of other types, but keeps empty values, so an emptied
// field still yields an entry. A selection list with no entry chosen (index -1) gives "".
std::vector<BoundValue> fieldassignments(Host &host, const std::vector<std::string> &masknames,
                                         const std::vector<std::string> &maskfields)
{
    std::vector<BoundValue> out;
    for (size_t i = 0; i < masknames.size() && i < maskfields.size(); ++i) {
        if (maskfields[i].empty())
            continue;
        QObject *c = host.components().find(masknames[i]);
        QString value;
        if (auto *edit = qobject_cast<ui::JvEdit *>(c))
            value = edit->value();
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(c))
            value = ui::memoText(memo);
        else if (auto *check = qobject_cast<QCheckBox *>(c))
            value = check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        else if (auto *combo = qobject_cast<QComboBox *>(c))
            value = combo->isEditable()
                        ? combo->currentText()
                        : (combo->currentIndex() >= 0 ? combo->itemText(combo->currentIndex())
                                                      : QString());
        else
            continue;
        out.push_back({masknames[i], maskfields[i], ui::fromQ(value)});
    }
    return out;
}

namespace {
// A date field's text after leaving it; unchanged when it does not read as a date.
std::string expandedDate(const std::string &text)
{
    // Covers today() as well as the expansion; an exception derived from std::exception means the
    // text is kept.
    try {
        return expanddate(text, today());
    } catch (const std::exception &) {
        return text;
    }
}
} // namespace

void expanddatefields(Host &host, const Tables &tables)
{
    for (size_t i = 0; i < tables.masknames.size() && i < tables.maskparams.size(); ++i) {
        if (tables.maskparams[i] != "date")
            continue;
        auto *edit = qobject_cast<ui::JvEdit *>(host.components().find(tables.masknames[i]));
        if (!edit)
            continue;
        // Compared first, so a text that expansion leaves alone is not set again.
        const std::string typed = ui::fromQ(edit->value());
        const std::string expanded = expandedDate(typed);
        if (expanded != typed)
            edit->setText(ui::toQ(expanded));
    }
}

// Works on the value passed in and changes no control. A memo with params "date" gets its value
// back, as only a JvEdit counts as a date field.
std::string expandedvalue(Host &host, const Tables &tables, std::string_view name, const std::string &value)
{
    if (getcparam(name, tables.masknames, tables.maskparams) != "date")
        return value;
    if (!qobject_cast<ui::JvEdit *>(host.components().find(name)))
        return value;
    return expandedDate(value);
}

} // namespace mask
