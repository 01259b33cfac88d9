/*
 * Cuts the mask text into tags and a tag into attributes, in steps that feed each other:
 * removecomments copies the text without its comments, TagReader hands out tag texts from such a
 * copy, and kindOf and TagAttributes read one of them. Tag texts, names and values are views, so
 * the text they come from must outlive them. The free getattr functions parse the tag again on
 * each call; a TagAttributes kept for several lookups parses it once.
 */
#include "mask/markup.h"

#include "util/ascii.h"
#include "util/strtoint.h"

namespace mask {

namespace {
bool isAlnum(char c)
{
    // Bytes above 0x7F, such as umlauts in Windows-1252, do not count, whatever the locale, so
    // they end an attribute name.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool startsWithNoCase(std::string_view text, std::string_view word)
{
    return text.size() >= word.size() && util::equalsNoCase(text.substr(0, word.size()), word);
}
} // namespace

std::string removecomments(std::string_view text, CommentTrace *trace)
{
    std::string out;
    out.reserve(text.size());
    // Keeps the trace as long as the output: "a{b}c" gives "ac" with the origins 0 and 4.
    auto keep = [&](std::size_t from, std::size_t n) {
        out.append(text.substr(from, n));
        if (trace)
            for (std::size_t i = 0; i < n; ++i)
                trace->origin.push_back(from + i);
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t open = text.find('{', pos);
        if (open == std::string_view::npos) {
            keep(pos, text.size() - pos);
            break;
        }
        keep(pos, open - pos);
        std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) {
            if (trace)
                trace->unclosed = open;
            break;
        }
        // The first "}" ends the comment whatever "{" came between: "{a{b}c}" leaves "c}".
        pos = close + 1;
    }
    return out;
}

std::optional<std::string_view> TagReader::next()
{
    std::size_t open = text_.find('<', pos_);
    if (open == std::string_view::npos) {
        // Reading stays ended: a further call searches from the end and finds nothing again.
        pos_ = text_.size();
        return std::nullopt;
    }
    std::size_t close = text_.find('>', open + 1);
    if (close == std::string_view::npos) {
        pos_ = text_.size();
        unclosed_ = open;
        return std::nullopt;
    }
    pos_ = close + 1;
    start_ = open;
    // A ">" inside a quoted value ends the tag as well, since quotes are not looked at.
    return text_.substr(open + 1, close - open - 1);
}

Kind kindOf(std::string_view tag)
{
    // Only the beginning is compared, so "editor" counts as an edit and " edit" with a leading
    // blank as nothing known. No word here begins another, so their order does not matter.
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

TagAttributes::TagAttributes(std::string_view tag)
{
    // The search goes on right after this "=", not after the value, so a value can yield
    // attributes too: a="b="c" gives a the value b= and b the value c.
    for (std::size_t eq = tag.find("=\""); eq != std::string_view::npos; eq = tag.find("=\"", eq + 1)) {
        std::size_t start = eq;
        while (start > 0 && isAlnum(tag[start - 1]))
            --start;
        if (start == eq)
            continue;
        const std::string_view name = tag.substr(start, eq - start);
        bool seen = false;
        for (const Attribute &a : attributes_)
            seen = seen || (a.name.size() == name.size() && startsWithNoCase(a.name, name));
        if (seen)
            continue;
        const std::size_t valueStart = eq + 2;
        const std::size_t close = tag.find('"', valueStart);
        // A value without its closing quote becomes empty, yet the attribute still counts as
        // given.
        attributes_.push_back({name, close == std::string_view::npos
                                         ? std::string_view()
                                         : tag.substr(valueStart, close - valueStart)});
    }
}

namespace {
LookupProbe probe = nullptr;
} // namespace

void setlookupprobe(LookupProbe p) { probe = p; }

std::optional<std::string_view> TagAttributes::find(std::string_view name) const
{
    if (probe)
        probe(name);
    for (const Attribute &a : attributes_)
        if (a.name.size() == name.size() && startsWithNoCase(a.name, name))
            return a.value;
    return std::nullopt;
}

std::string TagAttributes::get(std::string_view name) const
{
    const auto v = find(name);
    return v ? std::string(*v) : std::string(absent);
}

std::int32_t TagAttributes::integer(std::string_view name) const
{
    // A missing attribute, an unreadable number and a real 0 all give 0; callers that must tell
    // them apart use find.
    const auto v = find(name);
    return v ? util::strtoint(*v).value_or(0) : 0;
}

bool TagAttributes::flag(std::string_view name) const
{
    const auto v = find(name);
    return v && *v == "1";
}

std::string getattr(std::string_view name, std::string_view tag)
{
    return TagAttributes(tag).get(name);
}

std::int32_t getattrint(std::string_view name, std::string_view tag)
{
    return util::strtoint(getattr(name, tag)).value_or(0);
}

bool getattrbool(std::string_view name, std::string_view tag) { return getattr(name, tag) == "1"; }

} // namespace mask
