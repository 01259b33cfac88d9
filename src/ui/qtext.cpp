#include "ui/qtext.h"

#include "util/cp1252.h"

namespace ui {

QString toQ(std::string_view text)
{
    QString out;
    out.reserve(qsizetype(text.size()));
    for (char c : text)
        out.append(QChar(char16_t(util::cp1252ToUnicode(static_cast<unsigned char>(c)))));
    return out;
}

std::string fromQ(const QString &text)
{
    std::string out;
    out.reserve(size_t(text.size()));
    for (QChar c : text) {
        unsigned char b;
        out.push_back(util::unicodeToCp1252(c.unicode(), b) ? static_cast<char>(b) : '?');
    }
    return out;
}

} // namespace ui
