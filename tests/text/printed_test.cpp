/*
 * Tests how text is shown in messages. quoted() follows Python repr quoting, lists and records
 * print as Python literals, and excerpt(), shown() and shown_path() cut long text to 200
 * characters followed by "..." and escape control characters.
 */
#include <gtest/gtest.h>

#include "tarnwick/text/printed.hpp"

using namespace tarnwick::text;

TEST(Quoted, PrintsLikePythonRepr)
{
  EXPECT_EQ(quoted("abc"), "'abc'");
  EXPECT_EQ(quoted(""), "''");
  // Double quotes are used only when the text has a single quote and no double quote; with both
  // kinds, single quotes are used and the inner ' is escaped.
  EXPECT_EQ(quoted("it's"), "\"it's\"");
  EXPECT_EQ(quoted("a\"b'c"), R"('a"b\'c')");
  EXPECT_EQ(quoted("say \"hi\""), R"('say "hi"')");
  EXPECT_EQ(quoted("C:\\dir"), R"('C:\\dir')");
  EXPECT_EQ(quoted("tab\there\r\n"), R"('tab\there\r\n')");
  EXPECT_EQ(quoted(std::string("\0\x1b\x7f", 3)), R"('\x00\x1b\x7f')");
  EXPECT_EQ(quoted("\u0085\u00A0\u200B\u3000"), R"('\x85\xa0\u200b\u3000')");
  EXPECT_EQ(quoted("中文 é"), "'中文 é'");
}

TEST(Quoted, ListsAndRecords)
{
  EXPECT_EQ(quoted_list({}), "[]");
  EXPECT_EQ(quoted_list({"a", "b'"}), R"(['a', "b'"])");
  EXPECT_EQ(printed_record({}), "{}");
  // Record values are printed as given, so the quoted 'Test' and the bare 0 differ.
  EXPECT_EQ(printed_record({{"Opcode", quoted("Test")}, {"write_row_start", "0"}}),
            "{'Opcode': 'Test', 'write_row_start': 0}");
}

namespace tarnwick::text {
namespace {

std::string text_of(int times, const std::string& piece)
{
  std::string text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}

TEST(Excerpt, CutsALongLineToItsFirstCharactersAndMarksTheCut)
{
  const std::string fits(200, 'a');
  EXPECT_EQ(excerpt(fits), fits);
  EXPECT_EQ(excerpt(fits + "b"), fits + "...");
  // Characters, not bytes: a cut never splits one.
  std::string wide;
  for (int i = 0; i < 300; ++i)
    wide += "变";
  // Each 变 takes three bytes, so the 200 characters that are kept fill 600 bytes.
  EXPECT_EQ(excerpt(wide), wide.substr(0, 600) + "...");
  // However long the input, the result is 200 characters plus "...", which is 203 bytes for
  // spaces.
  EXPECT_EQ(excerpt(std::string(50000000, ' ')).size(), 203U);
}

TEST(Shown, EscapesControlCharactersOfTheExcerptAndKeepsOrdinaryNames)
{
  EXPECT_EQ(shown(".\\Patterns\\func.PAT"), ".\\Patterns\\func.PAT");
  EXPECT_EQ(shown(std::string("FT\0X\t\r\n\x1b\x7f", 9)), "FT\\x00X\\t\\r\\n\\x1b\\x7f");
  // The two-byte U+0085 shows as \x85, and the lone invalid byte becomes the replacement
  // character.
  EXPECT_EQ(shown("\xc2\x85 \xff"), "\\x85 \xef\xbf\xbd");
  // At most 200 characters of the text are shown, escapes or not.
  EXPECT_EQ(shown(std::string(5 << 20, 'J')), std::string(200, 'J') + "...");
  // 300 NUL bytes show as 200 escapes, because the limit counts characters of the text, not of its
  // escaped form.
  EXPECT_EQ(shown(std::string(300, '\0')), text_of(200, "\\x00") + "...");
}

TEST(ShownPath, ShowsEachComponentOnItsOwn)
{
  EXPECT_EQ(shown_path("/tmp/dev/Flow Table Main.txt"), "/tmp/dev/Flow Table Main.txt");
  // Each component is cut on its own, so "dev" and "x" around the long name stay whole.
  EXPECT_EQ(shown_path("dev/" + std::string(5 << 20, 'F') + ".txt/x"),
            "dev/" + std::string(200, 'F') + ".../x");
  EXPECT_EQ(shown_path("a/b\n/"), "a/b\\n/");
}

} // namespace
} // namespace tarnwick::text
