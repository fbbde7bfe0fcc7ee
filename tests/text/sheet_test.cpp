/*
 * Checks the sheet-text helpers. "%20" becomes a blank only when the path as written does not
 * exist, and replacement is literal and runs left to right. Rows are checked for enough cells, and
 * row 0 must carry the version mark for the platform. Errors are checked by their exact what()
 * text. That text joins a "file, row N" location, the missing pattern and, when the sheet fits the
 * other platform's layout, a note naming the platform to run with.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tarnwick/text/error.hpp"
#include "tarnwick/text/sheet.hpp"

#include "tests/support/temp_dir.hpp"
#include "tests/support/throws.hpp"

namespace fs = std::filesystem;
using namespace tarnwick::text;

namespace {

TEST(SheetPath, KeepsAPathThatExistsEvenWithEscapes)
{
  const tarnwick::test::TempDir temp;
  const fs::path& dir = temp.path();
  // Both names sit in a fresh temporary folder, so neither exists until the test writes one.
  const std::string escaped = (dir / "Flow%20Main.txt").string();
  const std::string plain = (dir / "Flow Main.txt").string();

  // Nothing there: every "%20" becomes a blank, the folder part included.
  EXPECT_EQ(existing_or_unescaped(escaped), plain);
  // The escape just before ".txt" is unescaped too, which leaves a blank ahead of the extension.
  EXPECT_EQ(existing_or_unescaped("/no%20such/a%20b%20.txt"), "/no such/a b .txt");

  // A file whose own name holds "%20" is taken as written.
  std::ofstream(escaped) << "x";
  // Once the escaped name exists it wins over unescaping, so a real file whose name holds "%20" is
  // still found.
  EXPECT_EQ(existing_or_unescaped(escaped), escaped);
}

TEST(SheetPath, ReplaceAllIsLiteralAndLeftToRight)
{
  // The two full "%20" matches become blanks, and the trailing "%2" is too short to match.
  EXPECT_EQ(replace_all("%20%20%2", "%20", " "), "  %2");
  // Matches do not overlap: "aa" at position 0 is replaced, and the single "a" left over cannot
  // match, so the result is "ba".
  EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
  // An empty pattern changes nothing rather than inserting the replacement between characters.
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}

TEST(SheetRows, ShortRowsAndLocations)
{
  EXPECT_EQ(row_location("Flow.txt", 7), "Flow.txt, row 7");
  // An empty file name drops both the name and its comma.
  EXPECT_EQ(row_location("", 7), "row 7");
  EXPECT_NO_THROW(need_cells({"a", "b"}, 2));
  try {
    // Two cells against a need of three; the message gives both counts.
    need_cells({"a", "b"}, 3);
    FAIL() << "a short row passed";
  } catch (const tarnwick::Error& error) {
    EXPECT_STREQ(error.what(), "row has 2 cells, needs at least 3");
  }
}

TEST(SheetVersion, MissingMarkNamesPlaceAndPattern)
{
  // The version is the text between "version=" and the first ":" after it.
  EXPECT_EQ(sheet_version("DTSpecSheet,version=3.0:platform=Jaguar\tDC\n", "UltraFLEX", "a.txt"),
            "3.0");
  try {
    // A "DFF" mark under an UltraFLEX platform gets a note naming the platform whose layout fits.
    sheet_version("DFF 1.1\tDC\n", "UltraFLEX", "a.txt");
    FAIL() << "no error";
  } catch (const tarnwick::Error& error) {
    EXPECT_STREQ(error.what(),
                 "a.txt, row 0: no version mark \"version=(\\S+?):\" for the platform "
                 "\"UltraFLEX\": the sheet is in the J750 layout (\"DFF 1.1\"), run with "
                 "--platform J750");
  }
  try {
    // A row 0 that matches neither layout gets the bare message, with no platform note.
    sheet_version("title\tDC\n", "UltraFLEX", "a.txt");
    FAIL() << "no error";
  } catch (const tarnwick::Error& error) {
    EXPECT_STREQ(error.what(),
                 "a.txt, row 0: no version mark \"version=(\\S+?):\" for the platform "
                 "\"UltraFLEX\"");
  }
  const std::vector<std::string> cells{"a", "b"};
  // cell_at counts from zero, so index 2 of a two-cell row fails with the file and row in the
  // message.
  EXPECT_EQ(cell_at(cells, 1, "a.txt", 4), "b");
  EXPECT_THROW_MESSAGE(cell_at(cells, 2, "a.txt", 4), tarnwick::Error,
                       "a.txt, row 4: no cell 2 (the row has 2 cells)");
}

TEST(SheetVersion, ALayoutOfTheOtherPlatformFailsNamingThePlatformThatFits)
{
  const std::string ultraflex = "DTFlowtableSheet,version=2.2:platform=Jaguar\tFlow Table\n";
  // sheet_layout sorts row 0 by which of the two marks it holds.
  EXPECT_EQ(sheet_layout(ultraflex), SheetLayout::ultraflex);
  EXPECT_EQ(sheet_layout("DFF 1.3\tFlow Table\n"), SheetLayout::dff);
  EXPECT_EQ(sheet_layout("Flow Table\n"), SheetLayout::unknown);
  // A row holding both marks counts as unknown rather than as either layout.
  EXPECT_EQ(sheet_layout("DFF 1.3 version=2:"), SheetLayout::unknown);
  // The own layout, or one named by neither mark, passes on every platform.
  for (const std::string platform : {"UltraFLEX", "UltraFLEXplus"}) {
    EXPECT_NO_THROW(check_sheet_layout(ultraflex, platform, "f.txt"));
    EXPECT_NO_THROW(check_sheet_layout("Flow Table\n", platform, "f.txt"));
  }
  EXPECT_NO_THROW(check_sheet_layout("DFF 1.1\n", "J750", "f.txt"));
  // A platform neither UltraFLEX nor J750 has no layout of its own to tell.
  EXPECT_NO_THROW(check_sheet_layout(ultraflex, "Catalyst", "f.txt"));
  try {
    // An UltraFLEX sheet read as J750 fails, and the note names both UltraFLEX platforms.
    check_sheet_layout(ultraflex, "J750", "f.txt");
    FAIL() << "no error";
  } catch (const tarnwick::Error& error) {
    EXPECT_STREQ(error.what(),
                 "f.txt, row 0: no version mark \"DFF (\\d+(\\.\\d+)?)\" for the "
                 "platform \"J750\": the sheet is in the UltraFLEX layout "
                 "(\"version=2.2:\"), run with --platform UltraFLEX or UltraFLEXplus");
  }
  EXPECT_THROW_MESSAGE(
      check_sheet_layout("DFF 1.1\n", "UltraFLEXplus", "f.txt"), tarnwick::Error,
      "f.txt, row 0: no version mark \"version=(\\S+?):\" for the platform \"UltraFLEXplus\": the "
      "sheet is in the J750 layout (\"DFF 1.1\"), run with --platform J750");
  // The mark is quoted at most 40 characters long.
  EXPECT_EQ(other_layout_note("x,version=" + std::string(100, '9') + ":\n", "J750"),
            ": the sheet is in the UltraFLEX layout (\"version=" + std::string(32, '9')
                + "...\"), run with --platform UltraFLEX or UltraFLEXplus");
}

TEST(SheetVersion, ChoosesThePatternByPlatform)
{
  const char* row0 = "DTPatternSetSheet,version=2.3:platform=Jaguar:toprow=-1\tPattern Sets\n";
  // UltraFLEXplus uses the same "version=" pattern as UltraFLEX.
  auto m = sheet_version_regex("UltraFLEXplus").search(row0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->str(1), "2.3"); // lazy: stops at the first ":"

  // The J750 pattern needs a "DFF" mark, so this UltraFLEX row 0 does not match.
  EXPECT_FALSE(sheet_version_regex("J750").search(row0));
  auto dff = sheet_version_regex("J750").search("DFF 1.1\tPattern Sets\n");
  ASSERT_TRUE(dff);
  EXPECT_EQ(dff->str(1), "1.1");
  EXPECT_TRUE(is_ultraflex("UltraFLEX"));
  // The platform comparison is case sensitive.
  EXPECT_FALSE(is_ultraflex("ultraflex"));
}

} // namespace
