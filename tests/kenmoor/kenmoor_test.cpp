/*
 * Tests for Kenmoor, the test-instance reader: each test builds a sheet from a header and rows
 * made by row, parses it with a pattern-set table and a platform, and compares the InstanceContent
 * records stored under upper-cased instance names. The platform decides which row-0 layout mark is
 * required and which pattern file extensions the cell search accepts. Sets named in argument cells
 * give the pattern instead of that search. Error tests check row and cell counts in messages, and
 * file tests the "%20" handling of paths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "tarnwick/kenmoor/kenmoor.hpp"
#include "tarnwick/text/error.hpp"

#include "tests/support/temp_dir.hpp"
#include "tests/support/throws.hpp"

namespace fs = std::filesystem;
using tarnwick::kenmoor::InstanceContent;
using tarnwick::kenmoor::Kenmoor;
using tarnwick::kenmoor::PatternSetDict;

namespace tarnwick::kenmoor {
// GoogleTest looks up PrintTo in the record's namespace, so failed comparisons show the same text
// that printed gives.
void PrintTo(const InstanceContent& content, std::ostream* out)
{
  *out << printed(content);
}
} // namespace tarnwick::kenmoor

namespace {

// UltraFLEX layout: row 0 carries the "version=...:" mark, and row 3 the headings the reader finds
// columns by; each Category and Selector is told apart by its group heading in row 2.
const std::string k_header = "DTTestInstancesSheet,version=2.4:platform=Jaguar\tTest Instances\n"
                             "\n"
                             "\t\tTest Procedure\t\t\tDC Specs\t\tAC Specs\n"
                             "\tTest Name\tType\tName\tCalled As\tCategory\tSelector\tCategory\n";

// A row of `count` cells holding `cells` at their positions, ended by LF.
std::string row(const std::map<std::size_t, std::string>& cells, std::size_t count = 24)
{
  // For example, row({{1, "a"}}, 3) gives "\ta\t\n"; entries at positions of count or more are
  // dropped, and the cell at count minus one carries the LF.
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    line += (i > 0 ? "\t" : "") + (cells.contains(i) ? cells.at(i) : "");
  }
  return line + "\n";
}

// The same headings under the J750 layout's row 0.
const std::string k_dff_header =
    "DFF 1.3\tTest Instances\n" + k_header.substr(k_header.find('\n') + 1);

const std::string& header_for(const std::string& platform)
{
  // "UltraFLEXplus" also contains "UltraFLEX", so both take the version-mark header and every
  // other platform the "DFF" one.
  return platform.find("UltraFLEX") == std::string::npos ? k_dff_header : k_header;
}

std::string pattern_of(const std::string& cell, const std::string& platform)
{
  Kenmoor reader;
  // The instance "i" is stored as "I"; with no sets given, the pattern can only come from
  // searching cell 20.
  reader.parse(header_for(platform) + row({{1, "i"}, {20, cell}}), {}, platform);
  return reader.get_instance_info()->at("I").at(0).pattern;
}

} // namespace

TEST(Kenmoor, RecordTakesCellsInKeyOrderAndClipsArgDetails)
{
  Kenmoor reader;
  // Cell 14 names three arguments, so the details are cells 15 to 17 and cell 18 "d" is dropped;
  // the empty cell 16 stays as an empty detail.
  reader.parse(k_header
                   + row({{1, "func"},
                          {3, "Functional_T"},
                          {5, "dccat"},
                          {6, "Typ"},
                          {7, "accat"},
                          {8, "Max"},
                          {9, "ts1"},
                          {11, "lv1"},
                          {14, "A,B,C"},
                          {15, "a"},
                          {16, ""},
                          {17, "c"},
                          {18, "d"}}),
               {}, "UltraFLEX");
  const auto& record = reader.get_instance_info()->at("FUNC").at(0);
  // The pattern is empty because no cell holds a name with a pattern extension.
  EXPECT_EQ(record, (InstanceContent{"Functional_T",
                                     "dccat",
                                     "Typ",
                                     "ts1",
                                     "accat",
                                     "Max",
                                     "lv1",
                                     "",
                                     "A,B,C",
                                     {"a", "", "c"}}));
  EXPECT_EQ(printed(record),
            "{'Method': 'Functional_T', 'DC Category': 'dccat', 'DC Selector': 'Typ', "
            "'TimeSet': 'ts1', 'AC Category': 'accat', 'AC Selector': 'Max', "
            "'PinLevel': 'lv1', 'Pattern': '', 'ArgList': 'A,B,C', "
            "'ArgDetails': ['a', '', 'c']}");

  Kenmoor clipped;
  // Rows A, B and C have 16, 17 and 15 cells, so each one's last cell keeps the LF and its details
  // stop where the row does.
  clipped.parse(k_header + row({{1, "a"}}, 16) + row({{1, "b"}, {14, "x,y,z"}, {15, "1"}}, 17)
                    + row({{1, "c"}, {14, "x"}}, 15),
                {});
  const auto& table = *clipped.get_instance_info();
  // An empty argument list still yields one detail, cell 15, which in A is just the LF.
  EXPECT_EQ(table.at("A").at(0).arg_details, std::vector<std::string>{"\n"});
  // B names three arguments but only cells 15 and 16 exist, so two details come back.
  EXPECT_EQ(table.at("B").at(0).arg_details, (std::vector<std::string>{"1", "\n"}));
  // C ends at cell 14, so the argument list keeps the LF and no detail cell exists.
  EXPECT_EQ(table.at("C").at(0).arg_list, "x\n");
  EXPECT_TRUE(table.at("C").at(0).arg_details.empty());
}

TEST(Kenmoor, NamesAreUpperCasedAndCollectInReadingOrder)
{
  Kenmoor reader;
  // "Func", "FUNC" and the later "func" share the key FUNC, and records accumulate across parses
  // of one reader; FUNC keeps its first place though "other" came between.
  reader.parse(k_header + row({{1, "Func"}, {3, "m1"}}) + row({{1, "other"}})
                   + row({{1, "FUNC"}, {3, "m2"}}),
               {});
  reader.parse(k_header + row({{1, "func"}, {3, "m3"}}), {});
  const auto& table = *reader.get_instance_info();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.begin()->first, "FUNC");
  const auto& records = table.at("FUNC");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].method, "m3");
}

TEST(Kenmoor, EmptyNameEndsTableAndShortRowsFail)
{
  Kenmoor reader;
  // The all-empty second row ends the table, so "b" after it is never read.
  reader.parse(k_header + row({{1, "a"}}) + row({}) + row({{1, "b"}}), {});
  EXPECT_EQ(reader.get_instance_info()->size(), 1u);

  // A row too short for cell 14 fails after its name entry exists.
  try {
    // Data starts at row 4, after header rows 0 to 3; 14 cells reach only cell 13, while the
    // argument list is cell 14.
    reader.parse(k_header + row({{1, "short"}}, 14), {}, "UltraFLEX", "x.txt");
    FAIL() << "no error";
  } catch (const tarnwick::Error& error) {
    EXPECT_STREQ(error.what(), "x.txt, row 4: row has 14 cells, needs at least 15");
  }
  // The SHORT entry is made before the row's length is checked, so it stays behind empty after the
  // throw.
  EXPECT_TRUE(reader.get_instance_info()->at("SHORT").empty());
  // An empty line has one cell, too few for the name.
  EXPECT_THROW_MESSAGE(reader.parse(k_header + "\n", {}), tarnwick::Error,
                       "<text>, row 4: row has 1 cells, needs at least 2");
  // With sets to look up, cells 14 to 19 must exist.
  EXPECT_THROW_MESSAGE(reader.parse(k_header + row({{1, "c"}}, 19), {{"PS", {"p.pat"}}}),
                       tarnwick::Error, "<text>, row 4: row has 19 cells, needs at least 20");
}

TEST(Kenmoor, PatternSetNamesInEveryArgumentCell)
{
  // Set keys are upper case while the cells below name them in any case; NONE maps to no paths.
  const PatternSetDict sets = {{"TWO", {"a.PAT", "b.PAT"}}, {"ONE", {"c.pat"}}, {"NONE", {}}};
  Kenmoor reader;
  // I1 names sets in cells 16, 18, 19 and 22, so its x.pat is left out; I2's "\tz.pat" adds a tab,
  // putting z.pat in cell 21; I3 names the empty set in cell 14.
  reader.parse(
      k_header + row({{1, "i1"}, {16, "two"}, {18, "One"}, {19, "TWO"}, {20, "x.pat"}, {22, "one"}})
          + row({{1, "i2"}, {13, "ONE"}, {20, "\tz.pat"}})
          + row({{1, "i3"}, {14, "none"}, {21, "y.pat"}}),
      sets, "UltraFLEX");
  const auto& table = *reader.get_instance_info();
  // Cell order, the cells after the first six too.
  EXPECT_EQ(table.at("I1").at(0).pattern, "a.PAT,b.PAT,c.pat,a.PAT,b.PAT,c.pat");
  // No set named (cell 13 is outside the range): searched instead.
  EXPECT_EQ(table.at("I2").at(0).pattern, "z.pat");
  // A named set without paths gives nothing, so the row is searched too.
  EXPECT_EQ(table.at("I3").at(0).pattern, "y.pat");
}

TEST(Kenmoor, ColumnsComeFromTheHeadingRows)
{
  // The J750 layout: no "Mixed Signal Timing" column, so "Overlay" is cell 12 and the
  // arguments start at cell 13.
  const std::string j750 = "DFF 1.3\tTest Instances\n\n"
                           "\t\tTest Procedure\t\t\tDC Specs\t\tAC Specs\t\tSheet Parameters\n"
                           "\tTest Name\tType\tName\tCalled As\tCategory\tSelector\tCategory\t"
                           "Selector\tTime Sets\tEdge Sets\tPin Levels\tOverlay\tArg0\tArg1\n";
  // Cell 13 is Arg0, cell 14 Arg1 holding ps_a, found as set PS_A; "m1" in cell 15 lies under no
  // heading.
  const auto row13 = row({{1, "nvm"},
                          {3, "Empty_T"},
                          {5, "NVM"},
                          {6, "Typ"},
                          {7, "Spec"},
                          {8, "Default"},
                          {9, "Tim"},
                          {11, "Lvl"},
                          {13, "Patterns,Mode"},
                          {14, "ps_a"},
                          {15, "m1"}});
  Kenmoor reader;
  // With the "DFF" row 0 the argument list stays empty and the details run from Arg0 to the last
  // filled cell, 15, past the Arg1 heading.
  reader.parse(j750 + row13, {{"PS_A", {"a.PAT"}}}, "J750");
  // Row 0 "DFF": the first argument is a value, no name list.
  EXPECT_EQ(reader.get_instance_info()->at("NVM").at(0),
            (InstanceContent{"Empty_T",
                             "NVM",
                             "Typ",
                             "Tim",
                             "Spec",
                             "Default",
                             "Lvl",
                             "a.PAT",
                             "",
                             {"Patterns,Mode", "ps_a", "m1"}}));

  // Columns moved by the headings; "Category" and "Selector" are found under their group.
  const std::string moved = "h0\n\n\t\tTest Procedure\t\tAC Specs\t\tDC Specs\n"
                            "\tTest Name\tType\tName\tCategory\tSelector\tCategory\tSelector\t"
                            "Pin Levels\tTime Sets\tOverlay\tArg0\n";
  Kenmoor shifted;
  // These headings put AC Specs before DC Specs, Pin Levels before Time Sets and Arg0 at cell 11;
  // row 0 "h0" names neither layout, so no mark is required.
  shifted.parse(moved
                    + row({{1, "x"},
                           {3, "m"},
                           {4, "ac"},
                           {5, "acsel"},
                           {6, "dc"},
                           {7, "dcsel"},
                           {8, "lv"},
                           {9, "ts"},
                           {11, "one.pat"}}),
                {}, "UltraFLEX");
  // Outside the DFF layout Arg0 holds the argument names, so "one.pat" is both the argument list
  // and, by the search, the pattern; its one name gives one detail, the empty cell 12.
  EXPECT_EQ(
      shifted.get_instance_info()->at("X").at(0),
      (InstanceContent{"m", "dc", "dcsel", "ts", "ac", "acsel", "lv", "one.pat", "one.pat", {""}}));
}

// J750 templates: the arguments are values from Arg0 on, up to the last one that holds a value
// and not past "Comment"; a pattern set may stand in any of them.
TEST(Kenmoor, J750TemplateArgumentsAreValuesAndNameSetsAnywhere)
{
  std::string headings = "\tTest Name\tType\tName\tCalled As\tCategory\tSelector\tCategory\t"
                         "Selector\tTime Sets\tEdge Sets\tPin Levels\tOverlay";
  for (int arg = 0; arg < 10; ++arg) {
    headings += "\tArg" + std::to_string(arg);
  }
  const std::string sheet =
      "DFF 1.3\tTest Instances\n\n\t\tTest Procedure\n" + headings + "\tComment\n";
  // Arg0 is cell 13, Arg8 cell 21, "Comment" cell 23.
  Kenmoor reader;
  // ERASE names its set in Arg0 and fills Arg7 (cell 20); NVM names its set in Arg8 and a set name
  // in the Comment cell; BARE fills no argument.
  reader.parse(sheet
                   + row({{1, "erase"},
                          {2, "IG-XL Template"},
                          {3, "Functional_T"},
                          {13, "erase_all_pset"},
                          {20, "1"},
                          {23, "a comment"}})
                   + row({{1, "nvm"},
                          {2, "Template"},
                          {3, "Empty_T"},
                          {14, "TfsC90InterposeFunc"},
                          {16, "VtDist"},
                          {21, "nvm_pset"},
                          {23, "erase_all_pset"}})
                   + row({{1, "bare"}, {3, "Empty_T"}}),
               {{"ERASE_ALL_PSET", {"erase_all.PAT"}}, {"NVM_PSET", {"nvm.PAT", "subs.PAT"}}},
               "J750");
  const auto& table = *reader.get_instance_info();
  // Eight details, Arg0 to Arg7, the last filled cell before Comment; the comment text is not
  // among them.
  EXPECT_EQ(table.at("ERASE").at(0),
            (InstanceContent{"Functional_T",
                             "",
                             "",
                             "",
                             "",
                             "",
                             "",
                             "erase_all.PAT",
                             "",
                             {"erase_all_pset", "", "", "", "", "", "", "1"}}));
  // The set in Arg8 is found; the comment after the arguments names none.
  EXPECT_EQ(table.at("NVM").at(0), (InstanceContent{"Empty_T",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "nvm.PAT,subs.PAT",
                                                    "",
                                                    {"", "TfsC90InterposeFunc", "", "VtDist", "",
                                                     "", "", "", "nvm_pset"}}));
  EXPECT_TRUE(table.at("BARE").at(0).arg_details.empty());
}

// A sheet whose row 0 names the other platform's layout fails, saying which platform fits.
TEST(Kenmoor, SheetOfTheOtherPlatformsLayoutFails)
{
  // Gives the message of the Error that parse throws under the file name "Inst.txt", or "no
  // error".
  auto error_of = [](const std::string& text, const std::string& platform) -> std::string {
    try {
      Kenmoor reader;
      reader.parse(text, {}, platform, "Inst.txt");
    } catch (const tarnwick::Error& error) {
      return error.what();
    }
    return "no error";
  };
  EXPECT_EQ(error_of(k_dff_header + row({{1, "a"}}), "UltraFLEX"),
            "Inst.txt, row 0: no version mark \"version=(\\S+?):\" for the platform \"UltraFLEX\": "
            "the sheet is in the J750 layout (\"DFF 1.3\"), run with --platform J750");
  // The message names the mark the platform expects, the mark found and every platform that reads
  // the found layout.
  EXPECT_EQ(
      error_of(k_header + row({{1, "a"}}), "J750"),
      "Inst.txt, row 0: no version mark \"DFF (\\d+(\\.\\d+)?)\" for the platform \"J750\": "
      "the sheet is in the UltraFLEX layout (\"version=2.4:\"), run with --platform UltraFLEX "
      "or UltraFLEXplus");
  // A row 0 that names neither layout is read on any platform.
  EXPECT_EQ(error_of("h0\nh1\nh2\nh3\n" + row({{1, "a"}}), "J750"), "no error");
}

TEST(Kenmoor, SearchFindsWholePatternFileNamesOfThePlatform)
{
  struct Case
  {
    std::string cell, platform, pattern;
  };
  // Each cell goes into cell 20 through pattern_of. "dir x/p.pat" and "a.pat.gz" count as names;
  // in "dir x/p.pat,q.pat tail" q.pat is followed by neither a comma nor the cell end, so it is
  // left out.
  const std::vector<Case> cases = {
      // UltraFLEX reads .pat and .patx, UltraFLEXplus .patx, the others .pat.
      {R"(.\Patterns\func_a.patx)", "UltraFLEX", R"(.\Patterns\func_a.patx)"},
      {"b.PAT", "UltraFLEX", "b.PAT"},
      {"b.patx", "UltraFLEXplus", "b.patx"},
      {"a.pat", "UltraFLEXplus", ""},
      {"D.PAT", "J750", "D.PAT"},
      {"b.patx", "J750", ""},
      {"a.pat.gz", "UltraFLEX", "a.pat.gz"},
      // A name ends at the end of its cell or at a comma, never inside a word.
      {"MyTestMethods.Parametric.PatternCheck", "UltraFLEX", ""},
      {"core.patxy", "UltraFLEX", ""},
      {"a.pat.bak", "J750", ""},
      {"dir x/p.pat,q.pat tail", "J750", "dir x/p.pat"},
      {"Patterns,p1.pat,p2.PATX", "UltraFLEX", "p1.pat,p2.PATX"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pattern_of(c.cell, c.platform), c.pattern) << c.cell << " on " << c.platform;
  }

  // Cell 0 has no tab before it; the same path twice stands twice; matches stay in one cell.
  Kenmoor reader;
  // Neither zero.pat in cell 0 nor the bare ".pat" in cell 18 is expected in the result.
  reader.parse(
      k_header
          + row({{0, "zero.pat"}, {1, "i"}, {15, "s.pat"}, {16, "s.pat"}, {17, "x"}, {18, ".pat"}}),
      {}, "UltraFLEX");
  EXPECT_EQ(reader.get_instance_info()->at("I").at(0).pattern, "s.pat,s.pat");

  // Only the first 144 cells (UltraFLEX) or 93 cells (others) are searched.
  for (const auto& [platform, reach] : {std::pair{"UltraFLEX", 144u}, std::pair{"J750", 93u}}) {
    Kenmoor wide;
    // Each 200-cell row places its name in the last searched cell, reach minus one, or the first
    // unsearched one: cells 143 and 144 for UltraFLEX, 92 and 93 for J750.
    wide.parse(header_for(platform) + row({{1, "in"}, {reach - 1, "in.pat"}}, 200)
                   + row({{1, "out"}, {reach, "out.pat"}}, 200),
               {}, platform);
    EXPECT_EQ(wide.get_instance_info()->at("IN").at(0).pattern, "in.pat") << platform;
    EXPECT_EQ(wide.get_instance_info()->at("OUT").at(0).pattern, "") << platform;
  }
}

TEST(Kenmoor, ReadsCrLfFileUnderBlankEscapedName)
{
  const tarnwick::test::TempDir temp;
  const fs::path& dir = temp.path();
  std::ofstream(dir / "Inst A.txt", std::ios::binary)
      << "h0\r\nh1\r\nh2\r\nh3\r\n\tfunc\t\tm\t\t\t\t\t\t\t\t\t\t\t\tp.PATX\r\n";
  Kenmoor reader;
  // The path holds "%20" where the file name has a space, and the test expects it to read "Inst
  // A.txt".
  reader.read_test_instance((dir / "Inst%20A.txt").string(), {});
  const auto table = reader.get_instance_info();
  EXPECT_EQ(table->at("FUNC").at(0).pattern, "p.PATX");
  // The row has 16 cells; CR LF is read as LF and kept on cell 15, the one detail since cell 14
  // names no arguments.
  EXPECT_EQ(table->at("FUNC").at(0).arg_details, std::vector<std::string>{"p.PATX\n"});
  // The error names the path with "%20" turned into a space, not the text passed in.
  EXPECT_THROW_MESSAGE(reader.read_test_instance((dir / "Inst%20B.txt").string(), {}),
                       tarnwick::FileNotFoundError,
                       "No such file or directory: '" + (dir / "Inst B.txt").string() + "'");
}

TEST(KenmoorRealData, ReadsGeneratedInstances)
{
  const fs::path path =
      fs::path(TARNWICK_SOURCE_DIR) / "../shared/realdata/generated-ultraflex/prb1_instances.txt";
  if (!fs::exists(path)) {
    GTEST_SKIP() << "no real-layout exports on this machine";
  }
  Kenmoor reader;
  // The set named in the sheet supplies bgap.PAT; without the file outside the repository the test
  // is skipped.
  reader.read_test_instance(path.string(), {{"BGAP_VOLTAGE_MEAS_PSET", {"bgap.PAT"}}}, "UltraFLEX");
  const auto& table = *reader.get_instance_info();
  ASSERT_TRUE(table.contains("BGAP_VOLTAGE_MEAS"));
  EXPECT_EQ(table.at("BGAP_VOLTAGE_MEAS").at(0).pattern, "bgap.PAT");
  EXPECT_EQ(table.at("BGAP_VOLTAGE_MEAS").at(0).method, "Functional_T");
}
