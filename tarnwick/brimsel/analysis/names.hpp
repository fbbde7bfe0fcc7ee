#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "tarnwick/brimsel/analysis/words.hpp"

// Names of VBA sources: their ASCII case, and sets and maps of them, shared by the parser and the
// rename scope rules.
namespace tarnwick::brimsel {

// `c` lower-cased when it is an ASCII letter.
inline char ascii_lower(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `a` equals `lower` (lower-case ASCII) ignoring ASCII case.
inline bool iequals(std::string_view a, std::string_view lower)
{
  return a.size() == lower.size()
         && std::equal(a.begin(), a.end(), lower.begin(),
                       [](char x, char y) { return ascii_lower(x) == y; });
}

// `text` with its ASCII letters lower-cased.
inline std::string lowered(std::string_view text)
{
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  return lower;
}

// Sets and maps of names that look up string_views without a copy.
using NameSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
template <class Value>
using NameMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

} // namespace tarnwick::brimsel
