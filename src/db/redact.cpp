/*
 * Turns error texts into a form for the log without the database's own message. rememberbare()
 * notes a full text with its shorter form, and bare() swaps the noted texts it finds, then cuts at
 * the first database marker. The list is shared between threads under one mutex.
 */
#include "db/redact.h"

#include "util/messages.h"

#include <deque>
#include <mutex>
#include <utility>

namespace db {

namespace {
constexpr std::size_t remembered = 32;
std::mutex lock;
std::deque<std::pair<std::string, std::string>> recent; // newest first

// The fixed start of a pattern, before its first placeholder.
std::string_view lead(std::string_view pattern) {
    return pattern.substr(0, pattern.find('%'));
}

void replaceAll(std::string &text, const std::string &what, const std::string &with) {
    // The search goes on behind the inserted text; otherwise a replacement that contains the
    // searched text would never end.
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}
} // namespace

void rememberbare(const std::string &text, const std::string &bare) {
    std::lock_guard guard(lock);
    recent.emplace_front(text, bare);
    if (recent.size() > remembered)
        recent.pop_back();
}

std::string bare(std::string_view text) {
    std::string out(text);
    {
        std::lock_guard guard(lock);
        for (const auto &[full, bareForm] : recent)
            if (!full.empty())
                replaceAll(out, full, bareForm);
    }
    std::size_t cut = std::string::npos;
    // Done after the replacements, since a shortened text would no longer match a noted one. npos
    // is the largest value, so min() picks the earliest marker present.
    for (std::string_view marker : {lead(util::msg::sqlError), lead(util::msg::sqlText)})
        cut = std::min(cut, out.find(marker));
    if (cut != std::string::npos)
        out = out.substr(0, cut) + "[Datenbankmeldung nicht protokolliert]";
    return out;
}

} // namespace db
