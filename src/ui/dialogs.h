#pragma once
// The one way message boxes reach the user, and the standard error display.
#include "util/errors.h"
#include "util/messages.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <string_view>

namespace ui {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Error icon, one OK, titled with the application title.
    virtual void error(const QString &text) = 0;
    // No icon, one OK, centred on the screen.
    virtual void confirm(const QString &text) = 0;
    // A question with "Ja" and "Nein"; true for "Ja". `yesByDefault` decides
    // which button Return presses.
    virtual bool ask(const QString &text, bool yesByDefault) = 0;
    // A question with these buttons (their texts, "&" marking the key); the
    // index of the one pressed. Return presses `preset`, Esc `escape`.
    virtual int choose(const QString &text, const QStringList &buttons, int preset, int escape)
    {
        return buttons.size() >= 2 && ask(text, preset == 0) ? 0 : escape;
    }
};

// The dialogs in use; every box shown through them is recorded in the event log.
Dialogs &dialogs();
// Tests and tools install their own (nullptr restores the real ones);
// installedDialogs() is what to hand back afterwards.
void setDialogs(Dialogs *d);
Dialogs *installedDialogs();

using util::errorText;
void showError(std::string_view cp1252message);
void showException(const std::exception &e);

// Runs a handler; an exception leaving it goes to the standard error display
// and the program goes on. Exceptions never cross the event loop.
template <typename F> void guarded(F &&handler) noexcept
{
    try {
        handler();
    } catch (const std::exception &e) {
        showException(e);
    } catch (...) {
        showError(util::msg::unknownError);
    }
}

} // namespace ui
