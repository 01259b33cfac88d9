#include "mask/accessnames.h"

#include "ui/components.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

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

void namefields(Host &host)
{
    QWidget *window = host.hostWidget();
    const QList<QWidget *> all = window->findChildren<QWidget *>();
    for (QWidget *w : all) {
        const QString hint = w->property("hint").toString();
        if (!hint.isEmpty())
            w->setAccessibleDescription(hint);
        if (!isField(w) || !w->property("rozFocusHandlers").toBool())
            continue; // only what the mask made: those carry the focus handlers
        QWidget *parent = w->parentWidget();
        std::vector<QLabel *> labels;
        std::vector<QRect> labelBoxes, others;
        for (QObject *o : parent->children()) {
            auto *sibling = qobject_cast<QWidget *>(o);
            if (!sibling || sibling == w || !sibling->isVisibleTo(parent))
                continue;
            auto *label = qobject_cast<QLabel *>(sibling);
            if (label && !qobject_cast<ui::CaptionBar *>(label) && !label->text().isEmpty()) {
                labels.push_back(label);
                labelBoxes.push_back(label->geometry());
            } else if (ui::isWindowed(sibling)) {
                others.push_back(sibling->geometry());
            }
        }
        QString name;
        if (const auto i = describinglabel(w->geometry(), labelBoxes, others)) {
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
