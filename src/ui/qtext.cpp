/*
 * Converts text both ways between Windows-1252 bytes and Qt's UTF-16 strings, one character at a
 * time towards Qt, with the mapping left to the util helpers.
 */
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
    return util::utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())));
}

} // namespace ui
