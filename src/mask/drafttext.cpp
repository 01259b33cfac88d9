#include "mask/drafttext.h"

#include <cstdint>

namespace mask {

namespace {
constexpr std::string_view header = "ROZDRAFT 1\n";
constexpr std::string_view trailer = "END\n";

void escapeInto(std::string &out, std::string_view v)
{
    for (char c : v) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out.push_back(c);
        }
    }
}

std::optional<std::string> unescape(std::string_view v)
{
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\') {
            out.push_back(v[i]);
            continue;
        }
        if (++i == v.size())
            return std::nullopt;
        switch (v[i]) {
        case '\\': out.push_back('\\'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default: return std::nullopt;
        }
    }
    return out;
}
} // namespace

std::string writedraft(const Draft &draft)
{
    std::string out(header);
    out += "mask\t" + draft.fingerprint + "\n";
    out += "time\t" + draft.savedAt + "\n";
    for (const auto &[name, value] : draft.values) {
        out += "field\t";
        escapeInto(out, name);
        out += '\t';
        escapeInto(out, value);
        out += '\n';
    }
    // A draft cut off by a full disk is recognised as such.
    out += trailer;
    return out;
}

std::optional<Draft> readdraft(std::string_view text)
{
    if (!text.starts_with(header) || !text.ends_with(trailer))
        return std::nullopt;
    text.remove_prefix(header.size());
    text.remove_suffix(trailer.size());
    Draft d;
    bool haveMask = false, haveTime = false;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, tab), rest = line.substr(tab + 1);
        if (key == "mask") {
            d.fingerprint = rest;
            haveMask = true;
        } else if (key == "time") {
            d.savedAt = rest;
            haveTime = true;
        } else if (key == "field") {
            const std::size_t sep = rest.find('\t');
            if (sep == std::string_view::npos)
                return std::nullopt;
            auto name = unescape(rest.substr(0, sep));
            auto value = unescape(rest.substr(sep + 1));
            if (!name || !value)
                return std::nullopt;
            d.values.emplace_back(std::move(*name), std::move(*value));
        } else {
            return std::nullopt;
        }
    }
    if (!haveMask || !haveTime)
        return std::nullopt;
    return d;
}

std::string fingerprintOf(std::string_view text)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4)
        out[std::size_t(i)] = digits[h & 0xF];
    return out;
}

} // namespace mask
