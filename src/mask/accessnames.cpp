#include "mask/accessnames.h"

#include "ui/components.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <algorithm>
#include <unordered_map>

namespace mask {

namespace {
bool rowsOverlap(const QRect &a, const QRect &b) { return a.top() <= b.bottom() && b.top() <= a.bottom(); }
bool columnsOverlap(const QRect &a, const QRect &b) { return a.left() <= b.right() && b.left() <= a.right(); }

bool isField(const QWidget *w)
{
    return qobject_cast<const ui::JvEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w) ||
           qobject_cast<const QComboBox *>(w);
}

QString withoutMnemonic(QString text)
{
    // "&&" is a literal ampersand, a single "&" marks the mnemonic.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}
} // namespace

std::optional<std::size_t> describinglabel(const QRect &field, const std::vector<QRect> &labels,
                                           const std::vector<QRect> &otherControls)
{
    std::optional<std::size_t> best;
    int bestGap = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const QRect &l = labels[i];
        if (l.right() >= field.left() || !rowsOverlap(l, field))
            continue;
        const int gap = field.left() - l.right();
        bool blocked = false;
        for (const QRect &o : otherControls)
            blocked = blocked || (o.left() > l.right() && o.right() < field.left() && rowsOverlap(o, field));
        if (!blocked && (!best || gap < bestGap)) {
            best = i;
            bestGap = gap;
        }
    }
    if (best)
        return best;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const QRect &l = labels[i];
        const int gap = field.top() - l.bottom();
        if (gap < 1 || gap > aboveGap + 1 || !columnsOverlap(l, field) ||
            std::abs(l.left() - field.left()) > columnSlack)
            continue;
        if (!best || gap < bestGap) {
            best = i;
            bestGap = gap;
        }
    }
    return best;
}

namespace {
// The siblings of one parent, filed by horizontal bands of rows, so that a field
// meets only the labels and controls that stand near its own rows: naming stays
// linear for masks whose controls are spread over the window, as masks are.
class Neighbours {
public:
    explicit Neighbours(QWidget *parent)
    {
        for (QObject *o : parent->children()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (!w || !w->isVisibleTo(parent))
                continue;
            auto *label = qobject_cast<QLabel *>(w);
            const bool describes = label && !qobject_cast<ui::CaptionBar *>(label) && !label->text().isEmpty();
            if (!describes && !ui::isWindowed(w))
                continue;
            const std::size_t at = items_.size();
            items_.push_back({w, describes ? label : nullptr});
            const QRect r = w->geometry();
            for (int b = band(r.top()); b <= band(r.bottom()); ++b)
                bands_[b].push_back(at);
        }
    }
    // Labels and other controls whose rows meet [top, bottom], `field` left out.
    void near(const QWidget *field, int top, int bottom, std::vector<QLabel *> &labels,
              std::vector<QRect> &labelBoxes, std::vector<QRect> &others) const
    {
        for (int b = band(top); b <= band(bottom); ++b) {
            const auto it = bands_.find(b);
            if (it == bands_.end())
                continue;
            for (std::size_t i : it->second) {
                const Item &item = items_[i];
                const QRect r = item.widget->geometry();
                // Each one once: from the first band that both it and the rows cover.
                if (item.widget == field || r.bottom() < top || r.top() > bottom ||
                    b != std::max(band(r.top()), band(top)))
                    continue;
                if (item.label) {
                    labels.push_back(item.label);
                    labelBoxes.push_back(r);
                } else {
                    others.push_back(r);
                }
            }
        }
    }

private:
    static constexpr int bandHeight = 32;
    static int band(int y) { return y >= 0 ? y / bandHeight : (y - bandHeight + 1) / bandHeight; }
    struct Item {
        QWidget *widget;
        QLabel *label; // set when it can describe a field
    };
    std::vector<Item> items_;
    std::unordered_map<int, std::vector<std::size_t>> bands_;
};
} // namespace

void namefields(Host &host)
{
    QWidget *window = host.hostWidget();
    std::unordered_map<QWidget *, Neighbours> byParent;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const QString hint = w->property("hint").toString();
        if (!hint.isEmpty())
            w->setAccessibleDescription(hint);
        if (!isField(w) || !w->property("rozFocusHandlers").toBool())
            continue; // only what the mask made: those carry the focus handlers
        QWidget *parent = w->parentWidget();
        const Neighbours &around = byParent.try_emplace(parent, parent).first->second;
        // Whatever can describe the field or stand between: its rows, and a label's
        // room just above it.
        std::vector<QLabel *> labels;
        std::vector<QRect> labelBoxes, others;
        const QRect g = w->geometry();
        around.near(w, g.top() - aboveGap - 1, g.bottom(), labels, labelBoxes, others);
        QString name;
        if (const auto i = describinglabel(g, labelBoxes, others)) {
            QLabel *label = labels[*i];
            if (!label->buddy())
                label->setBuddy(w);
            name = withoutMnemonic(label->text());
        } else if (!hint.isEmpty()) {
            name = hint;
        } else if (auto *edit = qobject_cast<ui::JvEdit *>(w)) {
            name = edit->emptyValue();
        }
        w->setAccessibleName(name);
    }
}

} // namespace mask
