#pragma once
// Checking a mask description before it is used: every problem at once, at its
// line and column in the file as written. This half holds the text rules (the
// rules about values in valuerules.h); the rules that need the built controls
// (parents, names, geometry, keys, Tab) live beside the builder (maskcheck.h).
// All read the text exactly as the builder does.
#include "mask/markup.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mask {

enum class Severity { Error, Warning };

struct Finding {
    std::size_t offset = 0; // in the file as written
    Severity severity = Severity::Warning;
    std::string text;       // Windows-1252, says what actually happens
    std::size_t tag = std::size_t(-1); // the tag it belongs to, in file order
    // What kind of finding this is, in a word that stays the same across
    // versions and languages ("unknown-tag", "unclosed-quote"): for scripts and CI.
    std::string code = {};
};

// The file as the builder reads it (lines broken by CR LF, NUL ends it, comments
// removed), with the way back from every character to the file.
class MaskSource {
public:
    explicit MaskSource(std::string raw);
    // What decodecompos is given.
    const std::string &builderText() const { return normalized_; }
    // The file's bytes as written.
    const std::string &raw() const { return raw_; }
    // The text the tags are read from.
    const std::string &clean() const { return clean_; }
    std::size_t fileOffset(std::size_t cleanIndex) const;
    std::size_t fileOffsetOf(std::string_view inClean) const
    {
        return fileOffset(std::size_t(inClean.data() - clean_.data()));
    }
    // 1-based line and column of a file offset; CR LF, LF and CR alone each end a line.
    std::pair<int, int> lineColumn(std::size_t fileOffset) const;
    std::optional<std::size_t> unclosedComment() const { return unclosedComment_; }

private:
    std::string raw_, normalized_, clean_;
    std::vector<std::size_t> fromNormalized_, fromClean_, lineStarts_;
    std::optional<std::size_t> unclosedComment_;
};

// One tag as read: where it stands and what it acts on.
struct TagFacts {
    std::size_t start = 0;  // index of "<" in the clean text
    std::string_view text;  // the tag text (a view into the clean text)
    Kind kind = Kind::Unrecognised;
    Kind actsOn = Kind::Unrecognised; // the kind of the control it acts on (Unrecognised: none)
    std::size_t actsOnTag = std::size_t(-1); // the tag that made that control
};

std::vector<TagFacts> readtags(const MaskSource &src, std::optional<std::size_t> *unclosedTag = nullptr);

// Findings of the text rules: attributes no kind or not this kind reads, invalid
// numbers and flags, alignment words, combo box items, defaults and start texts,
// values cut by a quote, fields and params, unrecognised tags, brackets without partner.
// `unclosedTag` is what readtags reported.
std::vector<Finding> checktext(const MaskSource &src, const std::vector<TagFacts> &tags,
                               std::optional<std::size_t> unclosedTag);

// The attributes a kind reads (Unrecognised: the ones every tag reads).
bool reads(Kind kind, std::string_view attribute);
// A known attribute name close to `name`, or "".
std::string nearestattribute(std::string_view name);
// A kind word close to `word`, or "".
std::string nearestkind(std::string_view word);
// The Alt keys of the main window's own buttons ("&Verbinden", "&Speichern",
// "&Neu"), lower case: a mask control must not take them.
std::string_view windowkeys();
// The mnemonic of a caption, lower case: the character after the first "&"
// that is not "&&" (a literal ampersand).
std::optional<char> mnemonic(std::string_view caption);
// Folds the findings an unrecognised tag causes (its attributes passed over by
// the control it acts on, and the like) into that tag's own finding.
void foldfollowons(std::vector<Finding> &findings);
std::string_view kindword(Kind kind);
// A name or value as the findings show it: in double quotes.
std::string quoted(std::string_view s);

// "FILE:LINE:COLUMN: Fehler: TEXT" lines, sorted by position, and the count line.
std::string formatfindings(const MaskSource &src, std::string_view fileName, std::vector<Finding> findings);

} // namespace mask
