/*
 * Turns the platform's colour integers into QColor and colours widgets through their palettes.
 * setBackground and background both ask editLike for the palette role, so they must keep agreeing
 * on it for a colour to be read back as it was set.
 */
#include "ui/colors.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace ui {

namespace {
// Classic Windows system colours, indexed by the low byte.
constexpr QRgb systemColors[] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0xF0F0F0, 0xF0F0F0,
};

bool editLike(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w) ||
           qobject_cast<const QComboBox *>(w);
}
} // namespace

QColor fromTColor(std::int32_t c)
{
    // A set high bit makes the value negative and marks a system colour: 0x8000000F gives index
    // 15, which is 0xF0F0F0. An index past the table gives black.
    if (c < 0) {
        const unsigned index = static_cast<std::uint32_t>(c) & 0xFF;
        const QRgb rgb = index < std::size(systemColors) ? systemColors[index] : 0;
        // The table entries have no alpha; fromRgb ignores it and makes the colour opaque.
        return QColor::fromRgb(rgb);
    }
    const auto v = static_cast<std::uint32_t>(c);
    // Red is the low byte: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

void setBackground(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    if (editLike(w)) {
        p.setColor(QPalette::Base, c);
    } else {
        p.setColor(QPalette::Window, c);
        p.setColor(QPalette::Button, c);
        // A child widget otherwise lets its parent's background show through, and the new colour
        // would not be seen.
        w->setAutoFillBackground(true);
    }
    w->setPalette(p);
}

QColor background(const QWidget *w)
{
    return w->palette().color(editLike(w) ? QPalette::Base : QPalette::Window);
}

void setTextColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

} // namespace ui
