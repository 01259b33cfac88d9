// The checker's side of reading a mask: the way back from every character to
// the file as written, the tags as the builder takes them, how findings quote
// names and values, and the report's lines.
#include "mask/checker.h"

#include "mask/maskfile.h"
#include "util/ascii.h"

#include <algorithm>

namespace mask {

// ---- positions

MaskSource::MaskSource(std::string raw) : raw_(std::move(raw))
{
    // Each pass also hands back where its characters came from: fromNormalized_ leads from the
    // normalized text to the file, fromClean_ from the comment-free text to the normalized one.
    // fileOffset chains the two, so both must come from these very calls.
    normalized_ = normalizelines(raw_, &fromNormalized_);
    CommentTrace trace;
    clean_ = removecomments(normalized_, &trace);
    fromClean_ = std::move(trace.origin);
    // The trace counts in the normalized text, so one step back is enough here.
    if (trace.unclosed)
        unclosedComment_ = fromNormalized_[*trace.unclosed];
    lineStarts_.push_back(0);
    for (std::size_t i = 0; i < raw_.size(); ++i) {
        // Stepping onto the LF makes a CR LF pair push one line start, not two: "a\r\nb" gives the
        // starts 0 and 3.
        if (raw_[i] == '\r' && i + 1 < raw_.size() && raw_[i + 1] == '\n')
            ++i;
        if (raw_[i] == '\r' || raw_[i] == '\n')
            lineStarts_.push_back(i + 1);
    }
}

std::size_t MaskSource::fileOffset(std::size_t cleanIndex) const
{
    // A position at or past the end of the clean text has no origin entry and maps to the end of
    // the file.
    if (cleanIndex >= fromClean_.size())
        return raw_.size();
    return fromNormalized_[fromClean_[cleanIndex]];
}

std::pair<int, int> MaskSource::lineColumn(std::size_t offset) const
{
    const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    const std::size_t line = std::size_t(it - lineStarts_.begin());
    return {int(line), int(offset - lineStarts_[line - 1] + 1)};
}

std::string quoted(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    out += s;
    out += '"';
    return out;
}

std::string_view kindword(Kind kind)
{
    switch (kind) {
    case Kind::Label: return "label";
    case Kind::Edit: return "edit";
    case Kind::Bevel: return "bevel";
    case Kind::Memo: return "memo";
    case Kind::Panel: return "panel";
    case Kind::CheckBox: return "checkbox";
    case Kind::ComboBox: return "combobox";
    case Kind::Button: return "button";
    case Kind::Unrecognised: break;
    }
    return "";
}

std::string_view windowkeys() { return "vsn"; }

// "A&&B &Neu" gives 'n': the pair is skipped as a whole, so its second "&" cannot start a
// mnemonic. An "&" at the very end has no character after it and yields nothing.
std::optional<char> mnemonic(std::string_view caption)
{
    for (std::size_t i = 0; i + 1 < caption.size(); ++i)
        if (caption[i] == '&') {
            if (caption[i + 1] != '&')
                return util::lowerAscii(caption[i + 1]);
            ++i; // "&&" is an ampersand
        }
    return std::nullopt;
}

// A tag of unrecognised kind acts on the control of the last recognised tag before it; ahead of
// the first one, actsOn stays Unrecognised and actsOnTag -1. The text views point into src, which
// must outlive the result.
std::vector<TagFacts> readtags(const MaskSource &src, std::optional<std::size_t> *unclosedTag)
{
    std::vector<TagFacts> out;
    TagReader reader(src.clean());
    Kind current = Kind::Unrecognised;
    std::size_t maker = std::size_t(-1);
    while (auto tag = reader.next()) {
        TagFacts f;
        f.start = reader.tagStart();
        f.text = *tag;
        f.kind = kindOf(*tag);
        if (f.kind != Kind::Unrecognised) {
            current = f.kind;
            // Taken before the push, so this is the tag's own index: a recognised tag acts on
            // itself.
            maker = out.size();
        }
        f.actsOn = current;
        f.actsOnTag = maker;
        out.push_back(f);
    }
    if (unclosedTag)
        *unclosedTag = reader.unclosed();
    return out;
}

std::string formatfindings(const MaskSource &src, std::string_view fileName, std::vector<Finding> findings)
{
    // Stable, so findings at the same offset keep the order they were reported in.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding &a, const Finding &b) { return a.offset < b.offset; });
    std::string out;
    int errors = 0, warnings = 0;
    for (const Finding &f : findings) {
        const auto [line, column] = src.lineColumn(f.offset);
        out += std::string(fileName) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
        out += f.severity == Severity::Error ? "Fehler: " : "Warnung: ";
        out += f.text;
        out += '\n';
        (f.severity == Severity::Error ? errors : warnings)++;
    }
    out += std::to_string(errors) + " Fehler, " + std::to_string(warnings) + " Warnungen\n";
    return out;
}

} // namespace mask
