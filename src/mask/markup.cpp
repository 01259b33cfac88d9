#include "mask/markup.h"

#include "util/strtoint.h"

namespace mask {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool startsWithNoCase(std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[i]) != lower(word[i]))
            return false;
    return true;
}
} // namespace

std::string removecomments(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t open = text.find('{', pos);
        if (open == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, open - pos));
        std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos)
            break;
        pos = close + 1;
    }
    return out;
}

std::optional<std::string_view> TagReader::next()
{
    std::size_t open = text_.find('<', pos_);
    if (open == std::string_view::npos) {
        pos_ = text_.size();
        return std::nullopt;
    }
    std::size_t close = text_.find('>', open + 1);
    if (close == std::string_view::npos) {
        pos_ = text_.size();
        return std::nullopt;
    }
    pos_ = close + 1;
    return text_.substr(open + 1, close - open - 1);
}

Kind kindOf(std::string_view tag)
{
    static constexpr std::pair<std::string_view, Kind> words[] = {
        {"label", Kind::Label},       {"edit", Kind::Edit},         {"bevel", Kind::Bevel},
        {"memo", Kind::Memo},         {"panel", Kind::Panel},       {"checkbox", Kind::CheckBox},
        {"combobox", Kind::ComboBox}, {"button", Kind::Button},
    };
    for (const auto &[word, kind] : words)
        if (startsWithNoCase(tag, word))
            return kind;
    return Kind::Unrecognised;
}

std::string getattr(std::string_view name, std::string_view tag)
{
    if (name.empty())
        return std::string(absent);
    const std::size_t need = name.size() + 2;
    for (std::size_t i = 0; i + need <= tag.size(); ++i) {
        if (i > 0 && isAlnum(tag[i - 1]))
            continue;
        if (!startsWithNoCase(tag.substr(i), name))
            continue;
        if (tag[i + name.size()] != '=' || tag[i + name.size() + 1] != '"')
            continue;
        std::size_t start = i + need;
        std::size_t end = tag.find('"', start);
        if (end == std::string_view::npos)
            return {};
        return std::string(tag.substr(start, end - start));
    }
    return std::string(absent);
}

std::int32_t getattrint(std::string_view name, std::string_view tag)
{
    return util::strtoint(getattr(name, tag)).value_or(0);
}

bool getattrbool(std::string_view name, std::string_view tag) { return getattr(name, tag) == "1"; }

} // namespace mask
