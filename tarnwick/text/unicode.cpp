/*
 * Implements the Unicode text helpers on top of ICU. Every byte scan goes through decode, a
 * wrapper around ICU's U8_NEXT that yields a code point, a byte length and a validity flag.
 * Stripping, validation, repair, conversion to code points, length and truncation all walk the
 * text with that step. Case mapping and the character classes query ICU properties, and case
 * mapping takes an ASCII short cut. The strip functions narrow string views and copy only once, at
 * the end.
 */
#include "tarnwick/text/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <pcre2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "tarnwick/text/error.hpp"

namespace tarnwick::text {

namespace {

constexpr char32_t k_replacement = 0xFFFD;
constexpr char32_t k_max_code_point = 0x10FFFF;

using Decoded = Utf8Step;

// decode_utf8, kept here for the callers of this file.
Decoded decode(std::string_view s, std::size_t i)
{
  // U8_NEXT moves `next` past one sequence, or past its maximal invalid subpart, and sets cp
  // negative on error, so next - i is the byte length. The caller must keep i below s.size().
  std::size_t next = i;
  UChar32 cp = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), next, s.size(), cp);
  if (cp < 0) {
    return {0, next - i, false};
  }
  return {static_cast<char32_t>(cp), next - i, true};
}

// Start of the last code point of `s` when it is valid UTF-8 and a white-space code point
// that strip removes; std::string_view::npos otherwise.
std::size_t trailing_space_start(std::string_view s)
{
  if (s.empty()) {
    return std::string_view::npos;
  }
  // Back up over at most three continuation bytes (10xxxxxx) to the presumed lead byte. For 'a' E3
  // 80 80, k goes 3, 2, 1 and stops on E3.
  std::size_t k = s.size() - 1;
  while (k > 0 && s.size() - k < 4 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) {
    --k;
  }
  const Decoded d = decode(s, k);
  // The decoded sequence must end exactly at the end of `s`, or stray continuation bytes would be
  // left behind. Invalid trailing bytes give npos, so rstrip stops at them.
  if (d.valid && k + d.length == s.size() && is_space(d.cp)) {
    return k;
  }
  return std::string_view::npos;
}

std::string_view lstrip_view(std::string_view text)
{
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode(text, i);
    // Stops at the first invalid sequence as well as at the first non-space code point.
    if (!d.valid || !is_space(d.cp)) {
      break;
    }
    i += d.length;
  }
  return text.substr(i);
}

std::string_view rstrip_view(std::string_view text)
{
  // Removes one trailing space code point per pass until none is left. Empty text returns at once.
  for (;;) {
    const std::size_t k = trailing_space_start(text);
    if (k == std::string_view::npos) {
      return text;
    }
    text = text.substr(0, k);
  }
}

bool valid_code_point(char32_t cp)
{
  // Keeps values above U+10FFFF, which char32_t can hold, away from the ICU calls.
  return cp <= k_max_code_point;
}

int32_t numeric_type(char32_t cp)
{
  // ICU's Numeric_Type, which is U_NT_NONE for code points without a numeric value.
  return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE);
}

bool is_letter(char32_t cp)
{
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_L_MASK) != 0;
}

template <class Map> std::string map_case(std::string_view text, Map map)
{
  // ICU's fromUTF8 is fed repaired text, so each invalid subpart becomes U+FFFD before mapping.
  // The output length may differ from the input ("ß" -> "SS").
  const std::string valid = is_valid_utf8(text) ? std::string(text) : repair_utf8(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  map(u);
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_ascii(std::string_view text)
{
  // True for empty text, so upper and lower return an empty copy.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text maps letter by letter in the root locale: a short cut around ICU for the sheet
// cells and names that are nearly always ASCII.
std::string map_ascii(std::string_view text, char first, char last, int shift)
{
  // For upper, 'a' (0x61) + ('A' - 'a' = -32) gives 'A' (0x41). Bytes outside [first, last] stay
  // as they are.
  std::string out(text);
  for (char& c : out) {
    if (c >= first && c <= last) {
      c = static_cast<char>(c + shift);
    }
  }
  return out;
}

} // namespace

Utf8Step decode_utf8(std::string_view bytes, std::size_t pos)
{
  return decode(bytes, pos);
}

std::string upper(std::string_view text)
{
  if (is_ascii(text)) {
    return map_ascii(text, 'a', 'z', 'A' - 'a');
  }
  return map_case(text, [](icu::UnicodeString& u) { u.toUpper(icu::Locale::getRoot()); });
}

std::string lower(std::string_view text)
{
  if (is_ascii(text)) {
    return map_ascii(text, 'A', 'Z', 'a' - 'A');
  }
  return map_case(text, [](icu::UnicodeString& u) { u.toLower(icu::Locale::getRoot()); });
}

std::string strip(std::string_view text)
{
  // Both cuts work on the same view, so only one copy is made.
  return std::string(rstrip_view(lstrip_view(text)));
}

std::string lstrip(std::string_view text)
{
  return std::string(lstrip_view(text));
}

std::string rstrip(std::string_view text)
{
  return std::string(rstrip_view(text));
}

bool is_blank(std::string_view text)
{
  // Text with invalid UTF-8 is never blank, because lstrip_view stops at it.
  return lstrip_view(text).empty();
}

bool is_space(char32_t cp)
{
  // A fixed list that depends on no ICU property or locale. Any value outside it, including values
  // above U+10FFFF, gives false.
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0
         || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029
         || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_upper(char32_t cp)
{
  return valid_code_point(cp) && u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE);
}

bool is_lower(char32_t cp)
{
  return valid_code_point(cp) && u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_LOWERCASE);
}

bool is_digit(char32_t cp)
{
  if (!valid_code_point(cp)) {
    return false;
  }
  const int32_t type = numeric_type(cp);
  // Numeric_Type Numeric is excluded: U+00BD (½) is no digit, yet is_alnum accepts it.
  return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

bool is_alpha(char32_t cp)
{
  return valid_code_point(cp) && is_letter(cp);
}

bool is_alnum(char32_t cp)
{
  return valid_code_point(cp) && (is_letter(cp) || numeric_type(cp) != U_NT_NONE);
}

bool is_word(char32_t cp)
{
  if (!valid_code_point(cp)) {
    return false;
  }
  // '_' is category Pc. Only this test covers it when the narrower mask below is used.
  if (cp == U'_') {
    return true;
  }
  // The same set as \w of the Unicode-aware patterns of the PCRE2 we link: letters and
  // numbers, and from PCRE2 10.43 on also non-spacing marks and connector punctuation.
#if PCRE2_MAJOR > 10 || (PCRE2_MAJOR == 10 && PCRE2_MINOR >= 43)
  constexpr uint32_t k_word = U_GC_L_MASK | U_GC_N_MASK | U_GC_MN_MASK | U_GC_PC_MASK;
#else
  constexpr uint32_t k_word = U_GC_L_MASK | U_GC_N_MASK;
#endif
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & k_word) != 0;
}

bool is_valid_utf8(std::string_view bytes)
{
  for (std::size_t i = 0; i < bytes.size();) {
    // ASCII bytes skip the decoder. Empty input is valid.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode(bytes, i);
    if (!d.valid) {
      return false;
    }
    i += d.length;
  }
  return true;
}

namespace {

// How clean_utf8 treats each maximal invalid subpart.
enum class InvalidBytes
{
  replace,
  drop
};

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD or dropped.
std::string clean_utf8(std::string_view bytes, InvalidBytes invalid)
{
  std::string out;
  // Only a first guess: in replace mode one invalid byte grows to three (EF BF BD).
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode(bytes, i);
    if (d.valid) {
      // Valid sequences are copied byte for byte. Skipping by d.length keeps the next valid byte:
      // E3 80 41 gives EF BF BD 41 with replace and just 41 with drop.
      out.append(bytes.substr(i, d.length));
    } else if (invalid == InvalidBytes::replace) {
      append_utf8(out, k_replacement);
    }
    i += d.length;
  }
  return out;
}

} // namespace

std::string repair_utf8(std::string_view bytes)
{
  return clean_utf8(bytes, InvalidBytes::replace);
}

std::string drop_invalid_utf8(std::string_view bytes)
{
  return clean_utf8(bytes, InvalidBytes::drop);
}

std::string from_windows_1252(std::string_view bytes)
{
  UErrorCode status = U_ZERO_ERROR;
  // The unique_ptr closes the converter on every path, including the throws below.
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("windows-1252", &status),
                                                               &ucnv_close);
  if (U_FAILURE(status) || !converter) {
    throw Error(std::string("Cannot open the Windows-1252 decoder: ") + u_errorName(status));
  }
  // Converts all of `bytes` to UTF-16 in one call; status reports a failure.
  icu::UnicodeString u(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
  if (U_FAILURE(status)) {
    throw Error(std::string("Cannot decode Windows-1252 text: ") + u_errorName(status));
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::u32string to_u32(std::string_view text)
{
  std::u32string out;
  // The byte count is an upper bound, because each code point takes at least one byte.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    // One U+FFFD for each maximal invalid subpart, the same as repair_utf8.
    out.push_back(d.valid ? d.cp : k_replacement);
    i += d.length;
  }
  return out;
}

std::string to_utf8(std::u32string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (const char32_t cp : text) {
    append_utf8(out, cp);
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp)
{
  // Values above U+10FFFF and surrogates become U+FFFD, so the output is always valid UTF-8.
  if (cp > k_max_code_point || (cp >= 0xD800 && cp <= 0xDFFF)) {
    cp = k_replacement;
  }
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9: 0xE9 >> 6 = 3 gives C3, 0xE9 & 0x3F = 0x29 gives A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC gives E2, then (0x82 & 0x3F) | 0x80 = 82, then AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t length(std::string_view text)
{
  std::size_t count = 0;
  // Counts one per decode step, so each invalid subpart counts as one. Empty text gives 0.
  for (std::size_t i = 0; i < text.size(); i += decode(text, i).length) {
    ++count;
  }
  return count;
}

std::string truncate(std::string_view text, std::size_t count)
{
  std::size_t i = 0;
  // Cuts only between decode steps, so a valid sequence is never split. A count of 0 gives "".
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    i += decode(text, i).length;
  }
  return std::string(text.substr(0, i));
}

} // namespace tarnwick::text
