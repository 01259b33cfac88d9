/*
 * Reads a mask's text from disk in binary, so that its line breaks arrive untouched, and rewrites
 * it to CR LF lines, on request with a map back to the raw text.
 */
#include "mask/maskfile.h"

#include <fstream>
#include <sstream>

namespace mask {

std::string normalizelines(std::string_view raw, std::vector<std::size_t> *origin)
{
    if (auto nul = raw.find('\0'); nul != std::string_view::npos)
        raw = raw.substr(0, nul);
    std::string out;
    out.reserve(raw.size() + raw.size() / 16 + 2);
    auto from = [origin](std::size_t i, int n) {
        if (origin)
            origin->insert(origin->end(), std::size_t(n), i);
    };
    // "a\rb\r\n" becomes "a\r\nb\r\n" with origins 0, 1, 1, 2, 3, 3: the LF of a pair is skipped,
    // so it opens no second line.
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            from(i, 2);
            if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else {
            out.push_back(c);
            from(i, 1);
        }
    }
    // An empty text stays empty.
    if (!out.empty() && !out.ends_with("\r\n")) {
        out += "\r\n";
        from(raw.size(), 2);
    }
    return out;
}

std::optional<std::string> readrawfile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return buf.str();
}

std::optional<std::string> readmaskfile(const std::string &path)
{
    auto raw = readrawfile(path);
    if (!raw)
        return std::nullopt;
    return normalizelines(*raw);
}

} // namespace mask
