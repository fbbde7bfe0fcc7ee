/*
 * Checks that match_declaration accepts exactly the lines the line rules' regular expression
 * accepts, and splits them into the same keyword, Const word, names and type. It first uses chosen
 * edge lines, then 20000 random ones. A second test feeds lines of up to a million characters and
 * bounds the steps match_declaration reports.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tarnwick/brimsel/analysis/declaration_line.hpp"
#include "tarnwick/text/regex.hpp"

namespace tarnwick::brimsel {
namespace {

// The declaration pattern as the line rules write it; match_declaration must agree with it.
const text::Regex& declaration_pattern()
{
  // The names group is lazy, so it stops at the first " As " that lets the rest match. In "Dim a
  // As Long As Integer", that first split leaves " As Integer" unmatched, so the names widen to "a
  // As Long" and the type becomes Integer.
  static const text::Regex pattern{
      R"(^\s*(Public|Private|Global|Dim|Const)\s+(?:(Const)\s+)?(?P<names>.+?)\s+As\s+(?:New\s+)?(?P<type>\w+)(?:\s*\([^)]*\))?\s*(?:=\s*.+)?$)",
      {.caseless = true, .unicode = true}};
  return pattern;
}

// When the presence check fails, ASSERT leaves the function. When both sides found nothing, the
// early return skips the group comparisons, which read through the optionals.
void expect_same_as_pattern(const std::string& line)
{
  const auto expected = declaration_pattern().match_at_start(line);
  const auto got = match_declaration(line);
  ASSERT_EQ(got.has_value(), expected.has_value()) << '[' << line << ']';
  if (!got) {
    return;
  }
  EXPECT_EQ(got->keyword, expected->str(1)) << '[' << line << ']';
  EXPECT_EQ(got->const_word, expected->matched(2)) << '[' << line << ']';
  EXPECT_EQ(got->names, *expected->group("names")) << '[' << line << ']';
  EXPECT_EQ(got->type, *expected->group("type")) << '[' << line << ']';
}

TEST(DeclarationLine, ReadsLinesAsThePatternDoes)
{
  for (const char* line : {"Dim a As Long",
                           "Public x, y As String",
                           "Private Const K As Long = 5",
                           "Global g() As Double",
                           "Dim w As New Collection",
                           "Dim n As New",
                           "Dim n As New (1)",
                           "Dim a As T (1 To 3) = x",
                           "Dim a As T(1) =",
                           "Dim a As T = ",
                           "Dim   As Long",
                           "Dim  As Long",
                           "Const Const   As Long",
                           "Dim Const As Long",
                           "Dim Const  As x",
                           "Dim Const",
                           "Dim a As Long As Integer",
                           "Dim a As x (As y",
                           "Dim a As x (As y)",
                           "dim A aS lOnG",
                           "Dim a Aſ Long",
                           "Dim\u3000a\u3000As\u3000Long",
                           "Dim a As Long'x",
                           "Dim a\u00a0As\u00a0Long",
                           "Dim a\u180eAs Long",
                           "Dim a\u0085As Long",
                           "DimAs Long",
                           "Dim é As ñ",
                           "Dim a As b c",
                           "Public Sub X() As Long"}) {
    expect_same_as_pattern(line);
  }
  // Random lines of the characters that matter.
  const std::vector<std::string> pieces = {
      " ",   " ", "  ",  "\t", "\u3000", "\u00a0", "As", "as", "AS", "Aſ",     "New",   "Const",
      "Dim", "a", "x_1", "é",  "(",      ")",      "=",  ",",  "5",  "Public", "Global"};
  // The fixed seed makes the random lines the same on every run, so a failure can be reproduced.
  // Even rounds start with "Dim", so about half the lines get past the keyword, and each line adds
  // 0 to 11 pieces.
  std::mt19937 random(20261209);
  for (int round = 0; round < 20000; ++round) {
    std::string line = round % 2 == 0 ? "Dim" : pieces[random() % pieces.size()];
    const std::size_t count = random() % 12;
    for (std::size_t i = 0; i < count; ++i) {
      line += pieces[random() % pieces.size()];
    }
    expect_same_as_pattern(line);
  }
}

// The lines that kept the pattern busy without end: the work of match_declaration, counted in
// characters looked at, stays within a few times the line's length (the pattern took about
// the square of it).
TEST(DeclarationLine, WorkGrowsLinearlyWithTheLine)
{
  // The bound is 8 steps per character. A cost that grows with the square of the length breaks it
  // at a million characters, and the 10000 case applies the same bound to shorter lines.
  for (const std::size_t length : {std::size_t{10000}, std::size_t{1000000}}) {
    const struct
    {
      std::string line;
      bool declaration;
    } cases[] = {
        {"Dim a" + std::string(length, ' ') + "x", false},
        {"Dim a As Long" + std::string(length, ' ') + "x", false},
        {"Dim" + std::string(length, ' ') + "a", false},
        {"Dim a" +
             [&] {
               std::string text;
               // Appends " As" until the text reaches the length. For 10000 that is 3334 copies,
               // or 10002 characters, and the last "As" is read as the type.
               while (text.size() < length) {
                 text += " As";
               }
               return text;
             }(),
         true}, // the last "As" is the type

        {"Dim a" +
             [&] {
               std::string text;
               while (text.size() < length) {
                 text += " As x (";
               }
               // The closing bracket lets the bracket group take any run of "( As x" copies. The
               // trailing " y" is neither an initializer nor the end, though, so no split matches.
               return text + ") y";
             }(),
         false},
        {"Dim a" + std::string(length, ' ') + "As Long", true},
    };
    for (const auto& c : cases) {
      std::size_t steps = 0;
      EXPECT_EQ(match_declaration(c.line, &steps).has_value(), c.declaration);
      // For "Dim a" plus a million spaces plus "x", which is 1000006 characters, the bound is
      // 8000048 steps.
      EXPECT_LE(steps, 8 * c.line.size()) << c.line.substr(0, 20) << " of " << c.line.size();
    }
  }
}

} // namespace
} // namespace tarnwick::brimsel
