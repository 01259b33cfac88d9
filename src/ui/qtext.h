#pragma once
// Conversion between the program's Windows-1252 byte texts and QString.
#include <QString>
#include <string>
#include <string_view>

namespace ui {
QString toQ(std::string_view cp1252);
std::string fromQ(const QString &text);
} // namespace ui
