#pragma once
// Fields take only what can be stored: characters that Windows-1252 cannot
// hold (and NUL, which ends a statement's text) are refused as they are typed
// or pasted, and the field says which one it refused.
#include <QString>
#include <functional>

class QWidget;

namespace ui {

// Whether `c` can be stored as typed.
bool storable(QChar c);
// `text` without the characters that cannot be stored; `first` gets the first
// of them (when there was one).
QString storableOnly(const QString &text, QChar *first = nullptr);

// Watches an edit, a memo or an editable combo box: a character that cannot
// be stored is taken out again at once and `refused` is called with it.
void acceptOnlyStorable(QWidget *field, std::function<void(QChar)> refused);

// Alt with a letter or digit (and no other modifier) that no mnemonic took
// types nothing into `field`: a mnemonic without a control does nothing, as
// desktops expect. AltGr (Ctrl+Alt on Windows, its own key elsewhere) still types.
void ignoreUnmatchedMnemonics(QWidget *field);

} // namespace ui
