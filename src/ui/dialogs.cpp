/*
 * Shows the program's modal message boxes and records each in the event log. dialogs() hands out a
 * logging front that passes each call on to the set installed with setDialogs(), or to the real Qt
 * boxes when there is none. Calls return once the box is closed, so a caller's state may have
 * changed in between.
 */
#include "ui/dialogs.h"

#include "log/events.h"
#include "ui/qtext.h"
#include "util/messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <vector>

namespace ui {

namespace {
class RealDialogs : public Dialogs {
public:
    void error(const QString &text) override
    {
        // exec() runs a modal loop: socket events and timer ticks go on meanwhile.
        QMessageBox box(QMessageBox::Critical, toQ(util::msg::appTitle), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    }
    void confirm(const QString &text) override
    {
        QMessageBox box(QMessageBox::NoIcon, toQ(util::msg::appTitle), text, QMessageBox::Ok);
        // The size must be settled before the box is centred. On a free area of 1920x1040 at 0,0 a
        // box of 300x120 goes to (959,519) - (149,59) = (810,460).
        box.adjustSize();
        if (QScreen *screen = QGuiApplication::primaryScreen())
            box.move(screen->availableGeometry().center() - box.rect().center());
        box.exec();
    }
    bool ask(const QString &text, bool yesByDefault) override
    {
        QMessageBox box(QMessageBox::Question, toQ(util::msg::appTitle), text, QMessageBox::Yes | QMessageBox::No,
                        QApplication::activeWindow());
        box.button(QMessageBox::Yes)->setText(QStringLiteral("&Ja"));
        box.button(QMessageBox::No)->setText(QStringLiteral("&Nein"));
        box.setDefaultButton(yesByDefault ? QMessageBox::Yes : QMessageBox::No);
        // Esc and closing the window count as "Nein", even when "Ja" is the default.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    int choose(const QString &text, const QStringList &buttons, int preset, int escape) override
    {
        QMessageBox box(QMessageBox::Question, toQ(util::msg::appTitle), text, QMessageBox::NoButton,
                        QApplication::activeWindow());
        std::vector<QPushButton *> made;
        for (const QString &b : buttons)
            made.push_back(box.addButton(b, made.empty() ? QMessageBox::YesRole : QMessageBox::ActionRole));
        // An index outside the list leaves the choice of default button to Qt; the same goes for
        // `escape` below.
        if (preset >= 0 && preset < int(made.size()))
            box.setDefaultButton(made[std::size_t(preset)]);
        if (escape >= 0 && escape < int(made.size()))
            box.setEscapeButton(made[std::size_t(escape)]);
        box.exec();
        // The answer is found by comparing buttons, not by role, as all but the first share one
        // role. Without a match `escape` is returned, even if it is no valid index.
        for (std::size_t i = 0; i < made.size(); ++i)
            if (box.clickedButton() == made[i])
                return int(i);
        return escape;
    }
};

RealDialogs realDialogs;
// Null stands for the real dialogs. The pointer is only borrowed: whoever installs a set must take
// it out before destroying it. It must never point to loggedDialogs, whose shown() would then
// return itself and recurse without end.
Dialogs *current = nullptr;

// Every box is recorded in the event log, whoever shows it (tests install their own).
class LoggedDialogs : public Dialogs {
public:
    void error(const QString &text) override
    {
        // Recorded before the box opens, so the entry is there while the box still waits;
        // questions are recorded afterwards, with their answer.
        eventlog::box("Fehlermeldung", text);
        shown().error(text);
    }
    void confirm(const QString &text) override
    {
        eventlog::box("Best\u00e4tigung", text);
        shown().confirm(text);
    }
    bool ask(const QString &text, bool yesByDefault) override
    {
        const bool yes = shown().ask(text, yesByDefault);
        eventlog::box("Frage", text, yes);
        return yes;
    }
    int choose(const QString &text, const QStringList &buttons, int preset, int escape) override
    {
        const int chosen = shown().choose(text, buttons, preset, escape);
        // The key mark is removed from a copy of the text, so "&Ja" is recorded as "Ja". An index
        // outside the list gives an empty answer.
        eventlog::box("Frage", text + QStringLiteral(" | Antwort: ") +
                                   (chosen >= 0 && chosen < buttons.size() ? QString(buttons[chosen]).remove(QLatin1Char('&'))
                                                                         : QString()));
        return chosen;
    }

private:
    // Looked up at each call, so a reference kept from dialogs() follows a later setDialogs().
    static Dialogs &shown() { return current ? *current : realDialogs; }
};
LoggedDialogs loggedDialogs;
} // namespace

Dialogs &dialogs() { return loggedDialogs; }
// Handing back what dialogs() gave means the real ones again.
void setDialogs(Dialogs *d) { current = d == &loggedDialogs ? nullptr : d; }
Dialogs *installedDialogs() { return current; }

void showError(std::string_view message) { dialogs().error(toQ(errorText(message))); }

// The text of what() is read as Windows-1252, like the program's other byte texts.
void showException(const std::exception &e) { showError(e.what()); }

} // namespace ui
