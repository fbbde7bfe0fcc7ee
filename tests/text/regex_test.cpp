/*
 * Tests the Regex wrapper: search, anchored and full matching, groups that did not take part,
 * find_all, split and sub with Python's empty-match rules, and the caseless and Unicode options.
 * It also checks that bad patterns, a blown match limit and invalid UTF-8 throw tarnwick::Error
 * with exact messages rather than reading as no match.
 */
#include <gtest/gtest.h>

#include "tarnwick/text/error.hpp"
#include "tarnwick/text/regex.hpp"

#include "tests/support/throws.hpp"

using namespace tarnwick::text;
using Texts = std::vector<std::string>;

TEST(Regex, SearchMatchAndFullMatchDiffer)
{
  const Regex re(R"(version=(\S+?):)");
  const auto m = re.search("x version=2.0:y");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->str(1), "2.0");
  // start() and end() are byte offsets, and "version=2.0:" spans 2 to 14 in "x version=2.0:y".
  EXPECT_EQ(m->start(), 2u);
  EXPECT_EQ(m->end(), 14u);
  EXPECT_FALSE(re.match_at_start("x version=2.0:"));
  EXPECT_TRUE(re.match_at_start("version=2.0:tail"));
  EXPECT_FALSE(re.full_match("version=2.0:tail"));
  // Full match tries the other alternatives rather than stopping at the first.
  EXPECT_EQ(Regex("a|ab").full_match("ab")->str(), "ab");
  // Searching from offset 5 sees only "ion=2.0:", which lacks "version=".
  EXPECT_FALSE(re.search("version=2.0:", 5));
}

TEST(Regex, AbsentGroupIsNotAnEmptyGroup)
{
  const Regex re(R"((?P<num>\d+)?(?P<sign>-?)x)");
  const auto m = re.search("x");
  ASSERT_TRUE(m);
  // size() counts the whole match plus the two groups.
  EXPECT_EQ(m->size(), 3u);
  EXPECT_FALSE(m->matched(1));
  EXPECT_EQ(m->group("num"), std::nullopt);
  // str() gives "" for an absent group as well, so only matched() or group() tell absent from
  // empty.
  EXPECT_EQ(m->str(1), "");
  EXPECT_TRUE(m->matched(2));
  EXPECT_EQ(m->group("sign"), std::optional<std::string>(""));
  // An out-of-range group number gives nullopt, while an unknown name throws.
  EXPECT_EQ(m->group(7), std::nullopt);
  EXPECT_THROW_MESSAGE(m->group("nope"), tarnwick::Error,
                       "No group named 'nope' in the regular expression");
  EXPECT_THROW_MESSAGE(m->start(1), tarnwick::Error, "Group 1 did not take part in the match");
}

TEST(Regex, FindAllYieldsFirstGroupOrWholeMatch)
{
  const Regex ops(R"([\+\-\*\/\(\)])");
  // With no group, find_all gives whole matches. Split keeps the empty piece between "*" and "("
  // and the empty one after the final ")".
  EXPECT_EQ(ops.find_all("=_A*(_B+2)"), (Texts{"*", "(", "+", ")"}));
  EXPECT_EQ(ops.split("=_A*(_B+2)"), (Texts{"=_A", "", "_B", "2", ""}));
  // With a group, find_all gives the group's text, and "" for the "b" match where the group took
  // no part.
  EXPECT_EQ(Regex("(a)|b").find_all("ab"), (Texts{"a", ""}));
  EXPECT_EQ(Regex(R"(repeat\s=\s(\d+))").find_all("repeat = 4, repeat = 12"), (Texts{"4", "12"}));
  EXPECT_EQ(Regex("x").find_all("abc"), Texts{});
}

TEST(Regex, EmptyMatchesFollowCurrentPythonRules)
{
  const Regex word(R"(\w*)");
  // An empty match may follow a non-empty one at the same spot: after "ab" at the space, and after
  // "c" at the end.
  EXPECT_EQ(word.find_all("ab c"), (Texts{"ab", "", "c", ""}));
  const Regex xs("x*");
  // The pieces come from an empty match at 0, "x" at 1, then empty matches at 2, 3 and 4.
  EXPECT_EQ(xs.split("axbc"), (Texts{"", "a", "", "b", "c", ""}));
  // The dashes mark the empty match at 0, at 1, the replaced "x", the empty match right after it,
  // and the end.
  EXPECT_EQ(xs.sub("abxd", "-"), "-a-b--d-");
  // Stepping past an empty match never splits a multi-byte character.
  const Regex empty("");
  // The empty pattern matches before é, before 中 and at the end, moving by whole characters each
  // time.
  EXPECT_EQ(empty.find_all("é中"), (Texts{"", "", ""}));
  EXPECT_EQ(empty.split("é中"), (Texts{"", "é", "中", ""}));
  EXPECT_EQ(empty.sub("é中", "-"), "-é-中-");
}

TEST(Regex, SubstitutesTheReplacementLiterally)
{
  const Regex word(R"(\b(x)\b)");
  // $1, \1 and \g<1> are copied as written, not read as group references.
  EXPECT_EQ(word.sub("x + xy + x", "$1"), "$1 + xy + $1");
  EXPECT_EQ(word.sub("x + x", R"(\1\g<1>)"), R"(\1\g<1> + \1\g<1>)");
  // The third argument limits the count to 2 replacements, so the last x stays.
  EXPECT_EQ(word.sub("x x x", "y", 2), "y y x");
  EXPECT_EQ(word.sub("none", "y"), "none");
}

TEST(Regex, SplitWithoutMatchGivesWholeText)
{
  EXPECT_EQ(Regex(R"(\s+)").split("a  b\tc"), (Texts{"a", "b", "c"}));
  // Splitting "" gives one empty piece, not an empty list.
  EXPECT_EQ(Regex(R"(\s+)").split(""), (Texts{""}));
  EXPECT_EQ(Regex(R"([/\\])").split(R"(C:\work/p)"), (Texts{"C:", "work", "p"}));
}

TEST(Regex, CaselessAndUnicodeOptions)
{
  const Regex job("job.*list", {.caseless = true});
  EXPECT_TRUE(job.search("MyJOB_List.txt"));
  // Caseless matching also folds non-ASCII letters, as É with é.
  EXPECT_TRUE(Regex("straße", {.caseless = true}).search("STRAßE"));
  EXPECT_TRUE(Regex("é", {.caseless = true}).search("É"));

  const Regex ascii_word(R"(^\w+$)");
  const Regex unicode_word(R"(^\w+$)", {.unicode = true});
  // Without .unicode, \w and \s match ASCII only, so CJK letters and U+3000 fail.
  EXPECT_FALSE(ascii_word.search("中文变量"));
  EXPECT_TRUE(unicode_word.search("中文变量"));
  EXPECT_TRUE(unicode_word.search("café_1"));
  EXPECT_TRUE(Regex(R"(\s)", {.unicode = true}).search("\u3000"));
  EXPECT_FALSE(Regex(R"(\s)").search("\u3000"));
  // "." takes one code point, never one byte.
  EXPECT_EQ(Regex("^.$").search("中")->str(), "中");
}

TEST(Regex, NewlineIsLineFeed)
{
  // (?m) makes ^ and $ match at each line feed.
  EXPECT_EQ(Regex("(?m)^b$").find_all("a\nb\nc"), (Texts{"b"}));
  // $ also matches before a final line feed.
  EXPECT_EQ(Regex("a$").find_all("a\n"), (Texts{"a"}));
  // Without options, "." does not match a line feed.
  EXPECT_FALSE(Regex("a.b").search("a\nb"));
}

TEST(Regex, FailuresThrowInsteadOfReadingAsNoMatch)
{
  // The message quotes the pattern and gives the offset where compiling failed.
  EXPECT_THROW_MESSAGE(
      Regex("(unclosed"), tarnwick::Error,
      "Bad regular expression '(unclosed' at offset 9: missing closing parenthesis");
  try {
    Regex("a(");
    FAIL();
  } catch (const tarnwick::Error& e) {
    EXPECT_NE(std::string(e.what()).find("'a('"), std::string::npos) << e.what();
  }

  // match_limit bounds the backtracking. Thirty a's and then a "b" make (a+)+$ try so many splits
  // that the limit is hit, while "aaa" matches within it.
  const Regex catastrophic("(a+)+$", {.match_limit = 1000});
  const std::string subject = std::string(30, 'a') + "b";
  try {
    catastrophic.search(subject);
    FAIL() << "no error";
  } catch (const tarnwick::Error& e) {
    EXPECT_NE(std::string(e.what()).find("match limit"), std::string::npos) << e.what();
  }
  // find_all reports the limit with the same exact error.
  EXPECT_THROW_MESSAGE(catastrophic.find_all(subject), tarnwick::Error,
                       "Regular expression '(a+)+$' failed: match limit exceeded");
  EXPECT_TRUE(catastrophic.search("aaa"));

  // Invalid UTF-8 in the subject throws, and the message gives the reason.
  EXPECT_THROW_MESSAGE(Regex("a").search("a\xFF"), tarnwick::Error,
                       "Regular expression 'a' failed: UTF-8 error: illegal byte (0xfe or 0xff)");
  EXPECT_THROW_MESSAGE(Regex("z").sub("\xC0\x80", "y"), tarnwick::Error,
                       "Regular expression 'z' failed: UTF-8 error: overlong 2-byte sequence");
}

TEST(Regex, MovedRegexAndMatchesOutliveTheOriginal)
{
  std::optional<Match> m;
  {
    // The Match stays usable, named groups included, after both the Regex it came from and the
    // moved-from one are gone.
    Regex a("(?P<k>k)");
    Regex b = std::move(a);
    m = b.search("k");
  }
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group("k"), std::optional<std::string>("k"));
}

TEST(Regex, EscapeMakesALiteralPattern)
{
  const std::string literal = R"(a.b*c(1)[x]\$^|?+{2} 中)";
  // regex_escape makes every metacharacter literal, so the text fully matches itself and "." no
  // longer matches any character.
  EXPECT_TRUE(Regex(regex_escape(literal)).full_match(literal));
  EXPECT_FALSE(Regex(regex_escape("a.b")).search("axb"));
}
