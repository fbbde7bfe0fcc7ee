#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/text/export.hpp"

namespace tarnwick::text {

// Printed form of a text in log lines: 'abc', with backslash escapes for "\", the quote and
// control characters ("\n", "\t", "\r", "\xNN"); double quotes instead when the text holds a
// single quote and no double quote: "it's".
TARNWICK_TEXT_EXPORT std::string quoted(std::string_view text);
// The same for std::string and C texts. These exact overloads keep an unqualified call with a
// std::string argument from picking std::quoted through argument-dependent lookup.
inline std::string quoted(const std::string& text)
{
  return quoted(std::string_view(text));
}
inline std::string quoted(std::string& text)
{
  return quoted(std::string_view(text));
}
inline std::string quoted(const char* text)
{
  return quoted(std::string_view(text));
}

// The most characters of a source or sheet line that a message quotes.
inline constexpr std::size_t k_excerpt_characters = 200;

// `line` as a message quotes it: whole when it has at most k_excerpt_characters characters,
// else its first k_excerpt_characters characters and "...", so that no message grows with
// the line it names.
TARNWICK_TEXT_EXPORT std::string excerpt(std::string_view line);

// A name or cell of the input as a message shows it: the excerpt of `text`, with its control
// characters written as escapes ("\n", "\t", "\r", "\xNN"; a NUL as "\x00", so no message
// stops there) and invalid UTF-8 as U+FFFD. Other characters, the backslash among them, stand as
// they are, so an ordinary name reads the same.
TARNWICK_TEXT_EXPORT std::string shown(std::string_view text);

// A path as a message shows it: each "/"-separated component `shown`, so a path built from a
// long name stays short and a real path (components of at most 255 bytes) reads the same.
TARNWICK_TEXT_EXPORT std::string shown_path(std::string_view path);

// Writes `line` and a line feed to standard output, and flushes it.
TARNWICK_TEXT_EXPORT void print_line(const std::string& line);

// Printed form of a list of texts: ['a', 'b'].
TARNWICK_TEXT_EXPORT std::string quoted_list(const std::vector<std::string>& items);

// Printed form of a record: {'Key': value, ...} in the given order; each value is already in
// its printed form (quoted(...) for texts, format_int(...) for numbers).
TARNWICK_TEXT_EXPORT std::string
printed_record(const std::vector<std::pair<std::string, std::string>>& fields);

} // namespace tarnwick::text
