#pragma once
// Reading the mask description: comments, tags, kinds and attribute lookups.
// Pure text functions on Windows-1252 bytes; nothing here knows about widgets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mask {

// What getattr yields for an attribute the tag does not carry: one NUL byte.
// The mask text never holds NUL, so no real value equals it.
inline constexpr std::string_view absent{"\0", 1};
inline bool given(std::string_view value) { return value != absent; }

// Where the characters of a comment-free text came from, for tools that report
// positions in the file as written.
struct CommentTrace {
    std::vector<std::size_t> origin;      // per output character: its index in the input
    std::optional<std::size_t> unclosed;  // a "{" without "}": its index in the input
};

// Removes every "{...}" stretch; comments do not nest. A "{" without a "}"
// after it comments out the rest of the text.
std::string removecomments(std::string_view text, CommentTrace *trace = nullptr);

// Hands out tag texts (between "<" and the next ">") front to back in linear
// time. Text outside tags is skipped; a "<" with no ">" after it ends reading.
class TagReader {
public:
    explicit TagReader(std::string_view text) : text_(text) {}
    std::optional<std::string_view> next();
    // The index of the last tag's "<" in the text.
    std::size_t tagStart() const { return start_; }
    // The index of a "<" that no ">" follows, once reading has ended there.
    std::optional<std::size_t> unclosed() const { return unclosed_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0, start_ = 0;
    std::optional<std::size_t> unclosed_;
};

enum class Kind { Unrecognised, Label, Edit, Bevel, Memo, Panel, CheckBox, ComboBox, Button };
Kind kindOf(std::string_view tag);

// Every attribute of one tag, found in a single pass: wherever `="` stands, the
// run of letters and digits right before it is a name (the character before
// the run is then no letter or digit), and the value runs to the next `"`.
// The first occurrence of a name counts. Lookups ignore ASCII case.
class TagAttributes {
public:
    struct Attribute {
        std::string_view name; // as written (a view into the tag text)
        std::string_view value;
    };
    explicit TagAttributes(std::string_view tag);
    // Every attribute the lookups can see, first occurrences only, in tag order.
    const std::vector<Attribute> &all() const { return attributes_; }
    // The value, or nothing when the tag does not carry the attribute.
    std::optional<std::string_view> find(std::string_view name) const;
    std::string get(std::string_view name) const; // the value or the absent marker
    std::int32_t integer(std::string_view name) const;
    bool flag(std::string_view name) const;

private:
    std::vector<Attribute> attributes_;
};

// Called with the name of every attribute a lookup asks for, so that a test can
// learn which attributes the builder reads (nullptr: nothing is called).
using LookupProbe = void (*)(std::string_view name);
void setlookupprobe(LookupProbe probe);

std::string getattr(std::string_view name, std::string_view tag);
std::int32_t getattrint(std::string_view name, std::string_view tag);
bool getattrbool(std::string_view name, std::string_view tag);

} // namespace mask
