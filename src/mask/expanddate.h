#pragma once
// Date shorthands of date fields: "+", "--", weekday abbreviations, compact digits,
// all rewritten as "dd.mm.yyyy". Plain text functions; "today" is passed in.
#include <string>
#include <string_view>

namespace mask {

struct Date {
    int year = 1;
    int month = 1;
    int day = 1;
    bool operator==(const Date &) const = default;
};

// Reads day.month[.year] as the date fields are typed (always day first).
// `today` supplies the current year and the two-digit-year window.
bool readdate(std::string_view text, Date today, Date &out);
std::string formatdate(Date d);

// Throws util::Error ("'%s' ist kein gültiger Integerwert") when a six-character
// text has no number in its 5th and 6th place.
std::string expanddate(std::string_view text, Date today);

} // namespace mask
