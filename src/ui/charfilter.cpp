/*
 * Keeps characters without a Windows-1252 byte out of input fields. Line edits, also the one
 * inside an editable combo box, get a validator that cleans the text before it is taken over; a
 * memo has no validator, so it is cleaned just after the change. Both report the refused character
 * later, from the event loop. Apart from that, one shared event filter swallows Alt with a letter
 * or digit.
 */
#include "ui/charfilter.h"

#include "util/cp1252.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QValidator>

namespace ui {

bool storable(QChar c)
{
    unsigned char byte;
    return c.unicode() != 0 && util::unicodeToCp1252(c.unicode(), byte);
}

QString storableOnly(const QString &text, QChar *first)
{
    QString out;
    out.reserve(text.size());
    bool found = false;
    for (QChar c : text) {
        if (storable(c)) {
            out.append(c);
        } else if (!found) {
            found = true;
            if (first)
                *first = c;
        }
    }
    return out;
}

namespace {
class UnmatchedMnemonics : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const QString text = key->text();
            // A shortcut that matched never reaches the field as a key press.
            if (key->modifiers() == Qt::AltModifier && text.size() == 1 && text[0].isLetterOrNumber())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

void ignoreUnmatchedMnemonics(QWidget *field)
{
    // One filter serves all fields. It is made at the first call and belongs to the application
    // object, which must exist by then.
    static UnmatchedMnemonics *filter = nullptr;
    if (!filter)
        filter = new UnmatchedMnemonics(qApp);
    field->installEventFilter(filter);
}

namespace {
// Typing and pasting both pass the validator, which takes out what cannot be
// stored before the edit changes at all.
class StorableOnly : public QValidator {
public:
    StorableOnly(QObject *parent, std::function<void(QChar)> refused)
        : QValidator(parent), refused_(std::move(refused))
    {
    }
    State validate(QString &input, int &pos) const override
    {
        QChar bad;
        const QString clean = storableOnly(input, &bad);
        // Characters are only ever taken out, so equal sizes mean equal texts. Example: "aΩb" with
        // the cursor at 2 becomes "ab"; the part before the cursor, "aΩ", shrinks to "a", so the
        // cursor goes to 1.
        if (clean.size() != input.size()) {
            // The cursor keeps its place among the characters that stay.
            pos = int(storableOnly(input.left(pos)).size());
            input = clean;
            // The handler runs after the edit has finished its change. With the parent as context
            // the call is dropped if the edit is gone by then; the lambda holds its own copies.
            QTimer::singleShot(0, parent(), [refused = refused_, bad] { refused(bad); });
        }
        return Acceptable;
    }

private:
    std::function<void(QChar)> refused_;
};

void watchLine(QLineEdit *edit, std::function<void(QChar)> refused)
{
    // A line edit does not own its validator; as its child, it is deleted along with it.
    edit->setValidator(new StorableOnly(edit, std::move(refused)));
}

void watchMemo(QPlainTextEdit *memo, std::function<void(QChar)> refused)
{
    QTextDocument *doc = memo->document();
    QObject::connect(doc, &QTextDocument::contentsChange, memo, [memo, doc, refused](int at, int, int added) {
        bool found = false;
        for (int i = at; i < at + added && !found; ++i) {
            const QChar ch = doc->characterAt(i);
            // The document's own separators stand for line breaks.
            found = ch != QChar::ParagraphSeparator && ch != QChar::LineSeparator && !storable(ch);
        }
        if (!found)
            return;
        // Not while the document is still telling of its change.
        QTimer::singleShot(0, memo, [doc, refused] {
            QChar bad;
            // Stays false when an earlier queued pass has already cleaned the memo, so nothing is
            // reported twice.
            bool any = false;
            // The whole text is searched again, because positions may have shifted since the
            // change was noticed.
            QTextCursor c(doc);
            // Backwards, so that taking one out moves none of those still to check.
            for (int i = doc->characterCount() - 1; i >= 0; --i) {
                const QChar ch = doc->characterAt(i);
                if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator || storable(ch))
                    continue;
                // Overwritten at each find, so the character reported is the one nearest the
                // start. With finds at 5 and 2, 5 goes first, 2 is still right, and the one at 2
                // is reported.
                bad = ch;
                any = true;
                c.setPosition(i);
                c.setPosition(i + 1, QTextCursor::KeepAnchor);
                c.removeSelectedText();
            }
            if (any)
                refused(bad);
        });
    });
}
} // namespace

void acceptOnlyStorable(QWidget *field, std::function<void(QChar)> refused)
{
    // A combo box must be editable before this call, as the validator sits on its line edit. Other
    // widgets are left alone.
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        watchLine(edit, std::move(refused));
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(field))
        watchMemo(memo, std::move(refused));
    else if (auto *combo = qobject_cast<QComboBox *>(field); combo && combo->lineEdit())
        watchLine(combo->lineEdit(), std::move(refused));
}

} // namespace ui
