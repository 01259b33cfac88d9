#pragma once
// What the markup knows, as data: every kind of tag and every attribute, with
// what each one does. The checker judges masks by these tables, the builder
// makes its controls at the sizes given here, and the reference for
// administrators (docs/mask-reference.md, maske.txt(5)) is generated from them,
// so the three cannot disagree. Texts are UTF-8 (German): they are documentation,
// not messages of the client.
#include "mask/markup.h"

#include <string_view>
#include <vector>

namespace mask {

struct KindInfo {
    Kind kind;
    std::string_view word;    // the kind word, lower case
    std::string_view control; // what the builder makes
    bool windowed;            // can be a parent, has a place in the Tab order
    int width, height;        // its size before "width"/"height" (the platform's defaults)
    std::string_view note;
};
const std::vector<KindInfo> &kindinfos();
const KindInfo &kindinfo(Kind kind);

enum class AttributeType { Text, Integer, Flag, Colour, Align };

struct AttributeInfo {
    std::string_view name;   // "newitem" stands for newitem1, newitem2, ...
    AttributeType type;
    unsigned kinds;          // bit per Kind (1 << Kind); 0: every tag
    std::string_view absent; // what holds when the tag does not carry it
    std::string_view effect;
    bool addition = false;   // an addition of this client, unknown to other readers
};
const std::vector<AttributeInfo> &attributeinfos();
// The entry for `name` (any case; "newitem7" finds "newitem"), or nullptr.
const AttributeInfo *attributeinfo(std::string_view name);

constexpr unsigned kindbit(Kind k) { return 1u << unsigned(k); }
std::string_view typeword(AttributeType t);

// The columns the client itself needs besides those the mask names.
struct ColumnInfo {
    std::string_view table, column, use;
};
const std::vector<ColumnInfo> &neededcolumns();

} // namespace mask
