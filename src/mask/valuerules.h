#pragma once
// The checker's rules about values: what a field starts with and is reset to
// ("default", a list's "text" and items, against "maxlength", a date field and
// a check box), and values that a double quote inside them cuts short.
#include "mask/checker.h"

namespace mask {

// Collects the findings of one tag, each at a place in the clean text.
struct TagFindings {
    const MaskSource &src;
    std::vector<Finding> &out;
    std::size_t tag;
    void warn(std::string_view at, const char *code, std::string text) const;
    void error(std::string_view at, const char *code, std::string text) const;
};

// `lastItem`: the highest "newitem" number the builder reads (1, 2, ... up to the first gap).
void checkvalues(const TagFacts &t, const TagAttributes &attrs, int lastItem, const TagFindings &f);
void checkquotes(const TagFacts &t, const TagFindings &f);

} // namespace mask
