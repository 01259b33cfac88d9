#include "ui/charfilter.h"

#include "util/cp1252.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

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
void watchLine(QLineEdit *edit, std::function<void(QChar)> refused)
{
    // textEdited: what the user typed or pasted, never what the program set.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, refused](const QString &text) {
        QChar bad;
        const QString clean = storableOnly(text, &bad);
        if (clean.size() == text.size())
            return;
        const int cursor = edit->cursorPosition() - int(text.size() - clean.size());
        edit->setText(clean);
        edit->setCursorPosition(std::max(0, cursor));
        refused(bad);
    });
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
            bool any = false;
            QTextCursor c(doc);
            // Backwards, so that taking one out moves none of those still to check.
            for (int i = doc->characterCount() - 1; i >= 0; --i) {
                const QChar ch = doc->characterAt(i);
                if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator || storable(ch))
                    continue;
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
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        watchLine(edit, std::move(refused));
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(field))
        watchMemo(memo, std::move(refused));
    else if (auto *combo = qobject_cast<QComboBox *>(field); combo && combo->lineEdit())
        watchLine(combo->lineEdit(), std::move(refused));
}

} // namespace ui
