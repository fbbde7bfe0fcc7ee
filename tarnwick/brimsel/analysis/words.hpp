#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <tuple>
#include <utility>

#include "tarnwick/text/unicode.hpp"

// Characters of VBA source words, shared by the parser and the rename scope rules.
namespace tarnwick::brimsel {

// Word characters of the Unicode-aware patterns (\w, \b): letters and digits of any script,
// and "_".
inline bool is_word_char(char32_t cp)
{
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')
           || cp == '_';
  }
  return text::is_word(cp);
}

// The code point at `pos` of `text` and its length in bytes. An invalid sequence counts as
// U+FFFD and is as long as its maximal invalid subpart (ICU's reading): a lead byte and the
// continuation bytes that fit it before the sequence breaks off, at least one byte.
inline std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t pos)
{
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    return {byte, 1}; // the common case, kept apart from the decoder's checks
  }
  const text::Utf8Step step = text::decode_utf8(text, pos);
  return {step.valid ? step.cp : char32_t{0xFFFD}, step.length};
}

// Calls `visit(word, is_identifier)` for every maximal run of word characters of `line`, left
// to right. `is_identifier` tells whether the run is entirely [A-Za-z_][A-Za-z0-9_]*.
template <class Visit> void for_each_word(std::string_view line, Visit visit)
{
  std::size_t pos = 0;
  while (pos < line.size()) {
    auto [cp, length] = decode_at(line, pos);
    if (!is_word_char(cp)) {
      pos += length;
      continue;
    }
    const std::size_t start = pos;
    bool identifier = !(cp >= '0' && cp <= '9') && cp < 0x80;
    pos += length;
    while (pos < line.size()) {
      std::tie(cp, length) = decode_at(line, pos);
      if (!is_word_char(cp)) {
        break;
      }
      identifier = identifier && cp < 0x80;
      pos += length;
    }
    visit(line.substr(start, pos - start), identifier);
  }
}

// Hash of texts that looks up string_views without a copy.
struct TextHash
{
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const
  {
    return std::hash<std::string_view>{}(text);
  }
};

} // namespace tarnwick::brimsel
