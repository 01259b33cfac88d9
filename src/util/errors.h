#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace util {

// Every failure the user gets to see. The message is Windows-1252 text, as the
// rest of the program's texts; the standard error display converts it.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string &message) : std::runtime_error(message) {}
};

// Replaces the %s/%d placeholders of `pattern` in order with `args`.
std::string formatv(std::string_view pattern, std::initializer_list<std::string_view> args);

// The text the standard error display shows for a message: "." is appended
// when the last character sorts after "." in the character code.
std::string errorText(std::string_view message);

template <typename... A> std::string format(std::string_view pattern, const A &...args)
{
    return formatv(pattern, {std::string_view(args)...});
}

} // namespace util
