#pragma once
// A view of the client core without widgets: it records what the core shows,
// in order, and answers questions from a script ("Ja" by default's button otherwise).
#include "control/view.h"
#include "ui/qtext.h"
#include "util/errors.h"

#include <QStringList>

class ScriptedView : public control::View {
public:
    void showError(std::string_view m) override { log << QStringLiteral("error ") + ui::toQ(util::errorText(m)); }
    bool ask(std::string_view q, bool yesByDefault) override
    {
        const bool yes = answers.isEmpty() ? yesByDefault : answers.takeFirst();
        log << QStringLiteral("ask ") + ui::toQ(q) + (yes ? QStringLiteral(" -> Ja") : QStringLiteral(" -> Nein"));
        return yes;
    }
    void confirm(std::string_view t) override { log << QStringLiteral("confirm ") + ui::toQ(t); }
    void note(std::string_view t) override { log << QStringLiteral("note ") + ui::toQ(t); }
    std::vector<control::MaskValue> maskValues() override { return values; }
    void clearMask() override { log << QStringLiteral("clear"); }
    void forgetDraft() override { log << QStringLiteral("forget draft"); }
    void freeze(bool on) override { log << (on ? QStringLiteral("freeze") : QStringLiteral("thaw")); }
    void stored() override { log << QStringLiteral("stored"); }
    void showWaiting(int n) override { log << QStringLiteral("waiting %1").arg(n); }

    QStringList log;
    QList<bool> answers;
    std::vector<control::MaskValue> values;
};
