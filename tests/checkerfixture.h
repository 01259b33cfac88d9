#pragma once
// What the checker's tests share: the checker run as the tool runs it, and its
// findings as places (line, column, severity) and codes.
#include "mask/checker.h"
#include "mask/maskcheck.h"
#include "support.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

using Place = std::tuple<int, int, char>; // line, column, 'E' or 'W'
using Coded = std::tuple<int, int, char, std::string>; // and the finding's code

// The checker as the tool runs it: on a main window made without a mask.
inline std::vector<mask::Finding> check(const mask::MaskSource &src)
{
    RecordingDialogs dialogs;
    AppDir dir;
    dir.writeMask({});
    Tmain w(dir.path());
    return mask::checkmask(src, w);
}

// Most tables are about the other rules; a named field without text is judged
// in its own table (eachFinding).
inline std::vector<mask::Finding> withoutShownNames(std::vector<mask::Finding> f)
{
    std::erase_if(f, [](const mask::Finding &x) { return x.code == "shows-name"; });
    return f;
}

inline std::vector<Place> places(const mask::MaskSource &src, std::vector<mask::Finding> f)
{
    std::stable_sort(f.begin(), f.end(), [](const auto &a, const auto &b) { return a.offset < b.offset; });
    std::vector<Place> out;
    for (const mask::Finding &x : f) {
        const auto [line, column] = src.lineColumn(x.offset);
        out.emplace_back(line, column, x.severity == mask::Severity::Error ? 'E' : 'W');
    }
    return out;
}

inline std::vector<Coded> coded(const mask::MaskSource &src, std::vector<mask::Finding> f)
{
    std::stable_sort(f.begin(), f.end(), [](const auto &a, const auto &b) { return a.offset < b.offset; });
    std::vector<Coded> out;
    for (const mask::Finding &x : f) {
        const auto [line, column] = src.lineColumn(x.offset);
        out.emplace_back(line, column, x.severity == mask::Severity::Error ? 'E' : 'W', x.code);
    }
    return out;
}

inline QString describe(const mask::MaskSource &src, const std::vector<mask::Finding> &f)
{
    return ui::toQ(mask::formatfindings(src, "mask", f));
}
