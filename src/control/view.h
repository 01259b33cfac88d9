#pragma once
// What the core asks of the window: show, ask, confirm, clear, freeze. The
// core decides what happens and in which order; the view only shows it. Texts
// are Windows-1252, as every text of the program.
#include "session/columns.h"
#include "util/assignments.h"
#include "util/messages.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace control {

// One value of the mask for a save: the field's name, its column, its text.
struct MaskValue {
    std::string name, column, value;
    bool unique = false; // the mask's unique="1": a new patient's value the deployment has is asked about
};

class View {
public:
    virtual ~View() = default;
    // The standard error display (an error box; "." is appended by its rule).
    virtual void showError(std::string_view message) = 0;
    // A question with "Ja" and "Nein"; true for "Ja".
    virtual bool ask(std::string_view question, bool yesByDefault) = 0;
    // The confirmation box; returns once it is closed.
    virtual void confirm(std::string_view text) = 0;
    // A short note in the status bar.
    virtual void note(std::string_view text) = 0;

    // The mask's values as they go into a save (date shorthands expanded first).
    virtual std::vector<MaskValue> maskValues() = 0;
    // The first field the mask marks required that is empty: its name and what
    // names it for the clerk. Nothing when there is none (or no such mark).
    virtual std::optional<std::pair<std::string, std::string>> emptyRequired() { return std::nullopt; }
    // Puts the focus into the mask's field of that name.
    virtual void focusField(std::string_view) {}
    // Puts the mask back to its reset values.
    virtual void clearMask() = 0;
    // The journal took the draft with the patient (stored, kept, set aside or
    // reset): pending changes of it are forgotten.
    virtual void forgetDraft() = 0;
    // A save runs: the mask keeps what is on screen, the buttons take no press.
    virtual void freeze(bool on) = 0;
    // The patient is stored and confirmed, the mask cleared.
    virtual void stored() {}
    // How many patients wait in the outbox.
    virtual void showWaiting(int count) = 0;

    // A stored row's values put into the mask's bound fields (by column), each
    // as the field takes it; a value a field cannot show is named to the
    // clerk, and goes back unchanged unless the clerk changes that field.
    virtual void loadValues(const util::Values &) {}
    // The mask holds a correction of a stored row: `text` names it (empty: no more).
    virtual void showCorrection(std::string_view) {}
    // The mask's fields that store into a column, with what they let the clerk type.
    virtual std::vector<session::BoundField> boundFields() { return {}; }
    // What names a column's field for the clerk (its label).
    virtual std::string labelOf(const std::string &column) { return column; }
    // A question with these answers (Windows-1252); the index of the one chosen.
    virtual int choose(std::string_view question, const std::vector<std::string> &, int preset, int escape)
    {
        return ask(question, preset == 0) ? 0 : escape;
    }
    // The stored row `rowId` is read and opened as a correction (the mask's
    // values given up: the clerk chose so).
    virtual void openStored(const std::string &) {}
};

// Runs what the event loop started; a failure leaving it is shown by the
// standard error display and the program goes on.
template <typename F> void reported(View &view, F &&work) noexcept
{
    try {
        work();
    } catch (const std::exception &e) {
        view.showError(e.what());
    } catch (...) {
        view.showError(util::msg::unknownError);
    }
}

} // namespace control
