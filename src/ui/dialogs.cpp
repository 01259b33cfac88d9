#include "ui/dialogs.h"

#include "ui/qtext.h"
#include "util/messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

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
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
};

RealDialogs realDialogs;
Dialogs *current = nullptr;
} // namespace

Dialogs &dialogs() { return current ? *current : realDialogs; }
void setDialogs(Dialogs *d) { current = d; }

std::string errorText(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text.push_back('.');
    return text;
}

void showError(std::string_view message) { dialogs().error(toQ(errorText(message))); }

void showException(const std::exception &e) { showError(e.what()); }

} // namespace ui
