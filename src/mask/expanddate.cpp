/*
 * Rewrites what was typed into a date field as a full date. expanddate sends the text through
 * steps in a fixed order: signs, weekday abbreviations, dots for text without any, and last a
 * parse whose result is formatted again. Text that is no valid date comes back as those steps left
 * it, so "abc" returns as "ab.c.".
 */
#include "mask/expanddate.h"

#include "util/ascii.h"
#include "util/errors.h"
#include "util/messages.h"
#include "util/strtoint.h"

#include <chrono>
#include <cstdio>

namespace mask {

namespace {
namespace chr = std::chrono;

chr::sys_days toDays(Date d)
{
    return chr::sys_days{chr::year{d.year} / chr::month{static_cast<unsigned>(d.month)} /
                         chr::day{static_cast<unsigned>(d.day)}};
}

Date fromDays(chr::sys_days days)
{
    chr::year_month_day ymd{days};
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))};
}

Date addDays(Date d, int n) { return fromDays(toDays(d) + chr::days{n}); }

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year, 1900 is not. The month must already be 1 to 12, as it indexes the
    // table.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Cursor over the text for readdate.
struct Reader {
    std::string_view s;
    std::size_t i = 0;
    void blanks()
    {
        while (i < s.size() && s[i] == ' ')
            ++i;
    }
    bool atEnd() const { return i >= s.size(); }
    bool take(char c)
    {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // A run of digits; stops after the digit that brings the value to 1000 or more.
    bool number(int &value, int &chars)
    {
        blanks();
        value = 0;
        chars = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            value = value * 10 + (s[i] - '0');
            ++i;
            ++chars;
            if (value >= 1000)
                break;
        }
        return chars > 0;
    }
};
} // namespace

bool readdate(std::string_view text, Date today, Date &out)
{
    Reader r{text};
    int day, month, year = today.year, chars;
    if (!r.number(day, chars))
        return false;
    r.blanks();
    if (!r.take('.'))
        return false;
    if (!r.number(month, chars))
        return false;
    r.blanks();
    if (r.take('.')) {
        r.blanks();
        if (r.atEnd() || !r.number(year, chars))
            return false;
        // One or two digits fall into the hundred years that start 50 years before today. In 2024
        // base is 1974: 80 becomes 1980, while 30 becomes 1930, lies below base and moves to 2030.
        if (chars <= 2) {
            int base = today.year - 50;
            year += base / 100 * 100;
            if (year < base)
                year += 100;
        }
        r.blanks();
        if (r.take('.'))
            r.blanks();
    }
    if (!r.atEnd())
        return false;
    // The month is tested before daysInMonth uses it. `out` is set only after all tests pass.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month))
        return false;
    out = {year, month, day};
    return true;
}

std::string formatdate(Date d)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
    return buf;
}

std::string expanddate(std::string_view text, Date today)
{
    std::string r(text);
    if (r.empty())
        return r;

    static constexpr std::pair<std::string_view, int> signs[] = {
        {"+", 1}, {"++", 2}, {"+++", 3}, {"-", -1}, {"--", -2}, {"---", -3}};
    for (const auto &[sign, offset] : signs)
        if (r == sign)
            r = formatdate(addDays(today, offset));

    static constexpr std::string_view weekdays[] = {"so", "mo", "di", "mi", "do", "fr", "sa"};
    for (unsigned wd = 0; wd < 7; ++wd) {
        if (!util::equalsNoCase(r, weekdays[wd]))
            continue;
        const chr::sys_days now = toDays(today);
        const unsigned todayWd = chr::weekday{now}.c_encoding();
        // Adding 7 keeps the unsigned difference from wrapping. On a Wednesday (3), "mo" gives (1
        // + 7 - 3) % 7 = 5 days; today's own weekday gives 0 and means a week from now.
        int ahead = static_cast<int>((wd + 7 - todayWd) % 7);
        r = formatdate(addDays(today, ahead == 0 ? 7 : ahead));
    }

    if (r.find('.') == std::string::npos) {
        // The century is chosen by comparing with the current year: in 2024, "010230" becomes
        // "01021930" and "010224" becomes "01022024".
        if (r.size() == 6) {
            const std::string_view tail = std::string_view(r).substr(4, 2);
            const std::int32_t yy = util::strtointOrThrow(tail);
            r.insert(4, today.year % 100 < yy ? "19" : "20");
        }
        // The later dot goes in first, so the earlier position does not shift: "01021930",
        // "0102.1930", "01.02.1930". The min keeps the position inside short text.
        r.insert(std::min<std::size_t>(4, r.size()), 1, '.');
        r.insert(std::min<std::size_t>(2, r.size()), 1, '.');
    }

    Date d;
    if (readdate(r, today, d))
        r = formatdate(d);
    return r;
}

} // namespace mask
