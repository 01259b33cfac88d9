#pragma once
// The platform's colour encoding: 00BBGGRR for RGB, 0x800000nn for system colour nn.
#include <QColor>
#include <cstdint>

class QWidget;

namespace ui {

inline constexpr std::int32_t clWindow = std::int32_t(0x80000005u);
inline constexpr std::int32_t clBtnFace = std::int32_t(0x8000000Fu);

QColor fromTColor(std::int32_t c);
// The control's background (its base for edit-like controls, its window otherwise).
void setBackground(QWidget *w, const QColor &c);
QColor background(const QWidget *w);
void setTextColor(QWidget *w, const QColor &c);

} // namespace ui
