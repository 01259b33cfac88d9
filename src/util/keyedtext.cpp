/*
 * Writes and reads a header line, lines of tab-separated fields and a closing END line. Escaping
 * keeps tabs and line breaks out of the fields, so the reader can cut at the raw characters first
 * and unescape each piece afterwards. The reader takes the text whole or not at all: one bad
 * escape or a missing end gives nothing.
 */
#include "util/keyedtext.h"

namespace util {

namespace {
constexpr std::string_view trailer = "END\n";

// The backslash is escaped too, else a field holding a backslash and an "n" would come back as a
// line break.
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
        // A backslash at the end of a field has nothing to escape, so the text is refused.
        if (++i == v.size())
            return std::nullopt;
        switch (v[i]) {
        case '\\': out.push_back('\\'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        // Undoes the "\END" that writekeyed puts for an entry reading END; escapeInto does not
        // produce this escape.
        case 'E': out.push_back('E'); break;
        default: return std::nullopt;
        }
    }
    return out;
}
} // namespace

std::string writekeyed(std::string_view header, const std::vector<KeyedLine> &lines)
{
    std::string out(header);
    out += '\n';
    for (const KeyedLine &line : lines) {
        // A line reading "END" would look like the end of the file: cut right
        // after it, the file would read as complete.
        if (line.size() == 1 && line[0] == "END") {
            out += "\\END\n";
            continue;
        }
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (i)
                out += '\t';
            escapeInto(out, line[i]);
        }
        out += '\n';
    }
    out += trailer;
    return out;
}

std::optional<std::vector<KeyedLine>> readkeyed(std::string_view header, std::string_view text)
{
    // The size is tested before the character after the header is read. The last test keeps header
    // and trailer from sharing bytes: with the header "END", the text "END\n" passes the other
    // tests but is shorter than the 8 bytes needed.
    if (!text.starts_with(header) || text.size() <= header.size() || text[header.size()] != '\n' ||
        !text.ends_with(trailer) || text.size() < header.size() + 1 + trailer.size())
        return std::nullopt;
    text = text.substr(header.size() + 1, text.size() - header.size() - 1 - trailer.size());
    std::vector<KeyedLine> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        // Catches a text cut right after an entry whose last field ends in END: "a\tEND\n" loses
        // its last four bytes as the trailer, and the "a\t" left over has no line end.
        if (nl == std::string_view::npos)
            return std::nullopt;
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        KeyedLine fields;
        // Runs at least once, so an empty line yields one empty field.
        for (;;) {
            const std::size_t tab = line.find('\t');
            // Without a further tab the position is npos, and substr then takes the rest of the
            // line.
            auto field = unescape(line.substr(0, tab));
            if (!field)
                return std::nullopt;
            fields.push_back(std::move(*field));
            if (tab == std::string_view::npos)
                break;
            line.remove_prefix(tab + 1);
        }
        lines.push_back(std::move(fields));
    }
    return lines;
}

} // namespace util
