/*
 * Tests the flow-table reader Lomerick and the row splitter get_flow_content on tab-separated
 * sheets. The sheets are built in memory from k_header and the row helpers, or written to a
 * temporary folder for the file and sub-flow cases. Each test parses with a platform name, then
 * compares the records from get_test_suite_info, mostly through parameters, which gives the
 * upper-cased names in stored order. A reader keeps its records across calls: a later parse or
 * read_flow_table appends, and one that throws keeps the rows it read before the failing row.
 * Errors are checked by their full text, and the lines the reader prints are checked by capturing
 * file descriptor 1.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "tarnwick/lomerick/lomerick.hpp"
#include "tarnwick/text/error.hpp"

#include "tests/support/capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/throws.hpp"

namespace fs = std::filesystem;
using tarnwick::lomerick::FlowContent;
using tarnwick::lomerick::get_flow_content;
using tarnwick::lomerick::Lomerick;
using tarnwick::text::split_cells;
using Names = std::vector<std::string>;

namespace tarnwick::lomerick {
// gtest finds this through argument-dependent lookup, so it must sit in FlowContent's namespace;
// failure messages then show a record in the same printed form the first test checks.
void PrintTo(const FlowContent& content, std::ostream* out)
{
  *out << printed(content);
}
} // namespace tarnwick::lomerick

namespace {

// Four heading rows, counted 0 to 3 in error messages, so the first data row is row 4; the
// "version=2.2:" of row 0 is the UltraFLEX mark the layout errors quote.
const std::string k_header =
    "DTFlowtableSheet,version=2.2:platform=Jaguar\tFlow Table\n"
    "\tFlow Domain:\n\t\t\tGate\n\tLabel\tEnable\tJob\tPart\tEnv\tOpcode\n";

// The same heading rows in the J750 layout.
const std::string k_dff_header = "DFF 1.1\tFlow Table\n" + k_header.substr(k_header.find('\n') + 1);

// A row of `count` cells holding `cells` at their positions, ended by LF.
std::string row(const std::map<std::size_t, std::string>& cells, std::size_t count = 20)
{
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    // Every cell after the first is preceded by a tab, so `count` cells take count - 1 tabs;
    // row({{6, "nop"}, {7, "x"}}, 8) gives six tabs, "nop", a tab and "x".
    line += (i > 0 ? "\t" : "") + (cells.contains(i) ? cells.at(i) : "");
  }
  // Once split, the LF stays in the last cell, which is why a result in the final cell reads
  // "Pass\n" and the name of an 8-cell row reads "X\n".
  return line + "\n";
}

// An UltraFLEX row: opcode, instance, test number, hard bin, sort bin, result.
std::string test_row(const std::string& opcode, const std::string& name,
                     const std::string& hard = "1", const std::string& sort = "1",
                     const std::string& num = "", const std::string& result = "")
{
  // With the default 20 cells the result is the last cell and so carries the row's LF; the bins
  // default to "1", so the "No SortBin test found" cases must pass empty strings.
  return row({{6, opcode}, {7, name}, {9, num}, {16, hard}, {18, sort}, {19, result}});
}

// Copies each record's parameter in stored order; the reader has upper-cased them, so
// test_row("Test", "a") shows up as "A".
Names parameters(const Lomerick& reader)
{
  Names names;
  for (const auto& record : *reader.get_test_suite_info()) {
    names.push_back(record.parameter);
  }
  return names;
}

// read_flow_table takes its path as a string, so write hands back the string form of the path that
// TempDirTest::write returns.
class LomerickFile : public tarnwick::test::TempDirTest
{
protected:
  std::string write(const std::string& name, const std::string& bytes)
  {
    return tarnwick::test::TempDirTest::write(name, bytes).string();
  }
};

} // namespace

TEST(GetFlowContent, ColumnSetFollowsPlatformAndShortRowsFail)
{
  // The UltraFLEX bins and result sit in cells 16, 18 and 19, the J750 ones in 11, 13 and 14;
  // filling both sets shows which set each platform reads.
  const auto cells = split_cells(row({{6, "Test"},
                                      {7, "func_ß"},
                                      {9, "100"},
                                      {11, "h2"},
                                      {13, "s2"},
                                      {14, "r2"},
                                      {16, "h1"},
                                      {18, "s1"},
                                      {19, "Pass"}}));
  // UltraFLEXplus reads the UltraFLEX cells, and the parameter is upper-cased with "ß" turned into
  // "SS".
  auto uf = get_flow_content(cells, "UltraFLEXplus");
  EXPECT_EQ(uf, (FlowContent{"Test", "FUNC_SS", "100", "h1", "s1", "Pass\n", {}}));
  // The J750 result "r2" has no LF because cell 14 is not the row's last cell.
  EXPECT_EQ(get_flow_content(cells, "J750"),
            (FlowContent{"Test", "FUNC_SS", "100", "h2", "s2", "r2", {}}));
  // An 8-cell nop row on J750 gives an empty number, empty bins and an empty result instead of an
  // error, and its name "X\n" keeps the LF of the last cell.
  EXPECT_EQ(get_flow_content(split_cells(row({{6, "nop"}, {7, "x"}}, 8)), "J750"),
            (FlowContent{"nop", "X\n", "", "", "", "", {}}));
  // Set so the printed form below ends with a known value.
  uf.write_row_start = 0;
  EXPECT_EQ(printed(uf),
            "{'Opcode': 'Test', 'Parameter': 'FUNC_SS', 'TestNumber': '100', 'HardBin': "
            "'h1', 'SortBin': 's1', 'Result': 'Pass\\n', 'write_row_start': 0}");

  // 19 cells suffice for the J750 columns, not for UltraFLEX; only J750 prints the failure.
  tarnwick::test::CapturedFd console(1);
  EXPECT_THROW_MESSAGE(get_flow_content(split_cells(row({}, 19)), "UltraFLEX"), tarnwick::Error,
                       "row has 19 cells, needs at least 20");
  EXPECT_NO_THROW(get_flow_content(split_cells(row({}, 19)), "J750"));
  EXPECT_THROW_MESSAGE(get_flow_content(split_cells(row({}, 14)), "J750"), tarnwick::Error,
                       "row has 14 cells, needs at least 15");
  // Only the J750 message reaches standard output, with an LF added; the UltraFLEX throw printed
  // nothing.
  EXPECT_EQ(console.text(), "row has 14 cells, needs at least 15\n");
}

TEST(Lomerick, RowSelectionAndStop)
{
  Lomerick reader;
  // Records come only from a, d, e and f. "test" and "TEST" show that the opcode's case matters,
  // and a filled Env cell drops g. The unnamed Test row, the Use-Limit row and the logprint row
  // add none, and "after" lies past the stop.
  reader.parse(k_header + test_row("Test", "a") + test_row("test", "b") + test_row("TEST", "c")
                   + test_row("Test-defer-limits", "d") + test_row("nop", "e")
                   + test_row("Test-defer-all", "f") + row({{5, "env"}, {6, "Test"}, {7, "g"}})
                   + test_row("Test", "") + test_row("Use-Limit", "h")
                   + row({{6, "logprint"}, {7, "x"}}) + "\t\t\t\t\t\t\n" + row({})
                   + test_row("Test", "after"),
               "UltraFLEX");
  // A cell 6 of "\n" is no stop; the empty cell 6 is.
  EXPECT_EQ(parameters(reader), (Names{"A", "D", "E", "F"}));
  // A heading-only sheet adds nothing and the four records stay, because parse appends rather than
  // replaces.
  reader.parse(k_header, "UltraFLEX");
  EXPECT_EQ(parameters(reader).size(), 4u);
}

TEST(Lomerick, UseLimitRowLendsBinsAndTestNumber)
{
  Lomerick reader;
  tarnwick::test::CapturedFd console_2(1);
  // Row a has neither bin, so the Use-Limit row after it gives a its bins 7 and 70 and also its
  // test number, replacing 100 with that row's empty one. Rows b and c have one bin each: each
  // prints the message with its raw row. Row b keeps its own 200, 2 and empty sort bin, and the
  // Use-Limit row after it lends nothing. The tab after "Pass" moves the LF into a cell of its
  // own, so a's result is "Pass".
  reader.parse(k_header + test_row("Test", "a", "", "", "100", "Pass\t")
                   + test_row("Use-Limit", "", "7", "70") + test_row("Test", "b", "2", "", "200")
                   + test_row("Use-Limit", "", "", "90", "9") + test_row("Test", "c", "", "3")
                   + test_row("Test", "d", "4", "40"),
               "UltraFLEX");
  // The printed row still ends with its own LF, so each message is followed by an empty line.
  EXPECT_EQ(console_2.text(),
            "No SortBin test found: " + test_row("Test", "b", "2", "", "200") + "\n"
                + "No SortBin test found: " + test_row("Test", "c", "", "3") + "\n");
  const auto& list = *reader.get_test_suite_info();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (FlowContent{"Test", "A", "", "7", "70", "Pass", {}}));
  EXPECT_EQ(list[1], (FlowContent{"Test", "B", "200", "2", "", "\n", {}}));
  EXPECT_EQ(list[3].sort_bin, "40");
}

TEST(Lomerick, TestRowWithoutBinsMayEndTheSheet)
{
  Lomerick reader;
  tarnwick::test::CapturedFd console_3(1);
  // Row b has neither bin and no row follows it; it is still kept, and only the message is
  // printed.
  reader.parse(k_header + test_row("Test", "a", "1", "10") + test_row("Test", "b", "", ""),
               "UltraFLEX");
  EXPECT_EQ(console_3.text(), "No SortBin test found: " + test_row("Test", "b", "", "") + "\n");
  EXPECT_EQ(parameters(reader), (Names{"A", "B"}));
}

TEST(Lomerick, ShortRowsEndTheReadKeepingEarlierRecords)
{
  Lomerick reader;
  // Cell 6 holds the opcode, so a 3-cell row fails needing 7; with no file name given, the error
  // says "<text>".
  EXPECT_THROW_MESSAGE(reader.parse(k_header + test_row("Test", "a") + "\t\t\n", "UltraFLEX"),
                       tarnwick::Error, "<text>, row 5: row has 3 cells, needs at least 7");
  // The line after a test row without bins must make a record.
  EXPECT_THROW_MESSAGE(
      reader.parse(k_header + test_row("Test", "b", "", "") + row({{6, "Use-Limit"}}, 10),
                   "UltraFLEX"),
      tarnwick::Error, "<text>, row 5: row has 10 cells, needs at least 20");
  try {
    // The third argument replaces "<text>" in the error. The 8-cell Test row itself passes; the
    // lone "\n" line after it fails, asking for 8 cells.
    reader.parse(k_header + row({{6, "Test"}, {7, "c"}}, 8) + "\n", "UltraFLEX", "f.txt");
    FAIL() << "no error";
  } catch (const tarnwick::Error& error) {
    EXPECT_STREQ(error.what(), "f.txt, row 5: row has 1 cells, needs at least 8");
  }
  // Only A remains from the three parses: the failed reads added nothing for b or c.
  EXPECT_EQ(parameters(reader), Names{"A"});

  // Other platforms print the failure first: the very text of the error that ends the read.
  tarnwick::test::CapturedFd console_4(1);
  try {
    // The DFF heading fits J750, so the layout check passes and the 12-cell first data row, row 4,
    // fails the 15-cell check.
    reader.parse(k_dff_header + row({{6, "Test"}, {7, "d"}}, 12), "J750", "g.txt");
    FAIL() << "no error";
  } catch (const tarnwick::Error& error) {
    EXPECT_EQ(console_4.text(), std::string(error.what()) + "\n");
    EXPECT_STREQ(error.what(), "g.txt, row 4: row has 12 cells, needs at least 15");
  }
}

// A flow table in the other platform's layout would be read from the wrong cells: it fails,
// a sub-flow too, saying which platform fits.
TEST(Lomerick, AFlowTableOfTheOtherPlatformsLayoutFails)
{
  // Each call uses a fresh reader and returns the error text, or "no error" when nothing is
  // thrown.
  auto error_of = [](const std::string& text, const std::string& platform) -> std::string {
    try {
      Lomerick reader;
      reader.parse(text, platform, "f.txt");
    } catch (const tarnwick::Error& error) {
      return error.what();
    }
    return "no error";
  };
  // The mark is sought in row 0; the message names the layout found there and the platform to run
  // with.
  EXPECT_EQ(error_of(k_dff_header + test_row("Test", "a"), "UltraFLEX"),
            "f.txt, row 0: no version mark \"version=(\\S+?):\" for the platform \"UltraFLEX\": "
            "the sheet is in the J750 layout (\"DFF 1.1\"), run with --platform J750");
  // A sheet in the UltraFLEX layout fits both UltraFLEX and UltraFLEXplus, so both are offered.
  EXPECT_EQ(
      error_of(k_header + test_row("Test", "a"), "J750"),
      "f.txt, row 0: no version mark \"DFF (\\d+(\\.\\d+)?)\" for the platform \"J750\": "
      "the sheet is in the UltraFLEX layout (\"version=2.2:\"), run with --platform UltraFLEX "
      "or UltraFLEXplus");
  EXPECT_EQ(error_of(k_dff_header + test_row("Test", "a"), "J750"), "no error");
}

TEST_F(LomerickFile, SubFlowsInsertAtCallRow)
{
  // Sub Flow calls Leaf between s1 and s2, so Leaf is reached once through Sub Flow and once
  // directly from Main.
  write("Sub Flow.txt", k_header + test_row("Test", "s1") + row({{6, "call"}, {7, "Leaf"}})
                            + test_row("Test", "s2"));
  // CR LF line ends.
  auto leaf = k_header + test_row("Test", "leaf");
  // Inserting "\r" before the LF at `at` shifts that LF to at + 1, so the search resumes at at +
  // 2, past it; all five lines become CR LF.
  for (std::size_t at = 0; (at = leaf.find('\n', at)) != std::string::npos; at += 2) {
    leaf.insert(at, "\r");
  }
  write("Leaf.txt", leaf);
  // The call to Missing has its Env cell filled, and the read succeeds although no Missing.txt
  // exists.
  const auto main =
      write("Main Flow.txt", k_header + test_row("Test", "m1") + row({{6, "call"}, {7, "Sub Flow"}})
                                 + row({{5, "x"}, {6, "call"}, {7, "Missing"}})
                                 + row({{6, "call"}, {7, "Leaf"}}) + test_row("Test", "m2"));
  Lomerick reader;
  // The blank-escaped path that the check engine hands over, then the plain one.
  reader.read_flow_table((dir() / "Main%20Flow.txt").string(), "UltraFLEX");
  // The second read appends the same six records again, hence `twice`.
  reader.read_flow_table(main, "UltraFLEX");
  // Each call row is replaced in place by the records of the called sheet, whose own calls are
  // expanded likewise.
  const Names once = {"M1", "S1", "LEAF", "S2", "LEAF", "M2"};
  auto twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(parameters(reader), twice);
  // Record 2 is LEAF from the CR LF file; its result is "\n", as from an LF file, with the CR
  // gone.
  EXPECT_EQ(reader.get_test_suite_info()->at(2).result, "\n");
}

TEST_F(LomerickFile, SubFlowCycleIsAnErrorAndPathWithoutFolderIsRelative)
{
  write("A.txt", k_header + test_row("Test", "a") + row({{6, "call"}, {7, "B"}}));
  write("B.txt", k_header + row({{6, "call"}, {7, "A"}}));
  Lomerick reader;
  // The cycle message names each sheet by its weakly canonical path, joined by " -> ", with A
  // repeated where the cycle closes.
  const auto a = fs::weakly_canonical(dir() / "A.txt").string();
  const auto b = fs::weakly_canonical(dir() / "B.txt").string();
  try {
    reader.read_flow_table((dir() / "A.txt").string(), "UltraFLEX");
    FAIL() << "no error";
  } catch (const tarnwick::Error& error) {
    EXPECT_EQ(std::string(error.what()), "Error: Sub-flow cycle: " + a + " -> " + b + " -> " + a);
  }
  // A was read before B's call back to A was found, and it stays.
  EXPECT_EQ(parameters(reader), Names{"A"});
  // A missing top-level file throws FileNotFoundError naming the path as given.
  EXPECT_THROW_MESSAGE(reader.read_flow_table((dir() / "None.txt").string(), "UltraFLEX"),
                       tarnwick::FileNotFoundError,
                       "No such file or directory: '" + (dir() / "None.txt").string() + "'");

  // A flow path without "/" finds its sub-flows beside it in the working directory.
  write("Rel.txt", k_header + row({{6, "call"}, {7, "C"}}));
  write("C.txt", k_header + test_row("Test", "c"));
  const auto cwd = fs::current_path();
  // current_path is process-wide; EXPECT_NO_THROW does not leave the test, so the following line
  // always sets it back.
  fs::current_path(dir());
  EXPECT_NO_THROW(reader.read_flow_table("Rel.txt", "UltraFLEX"));
  fs::current_path(cwd);
  // A from the failed cycle read is still there, and C follows it.
  EXPECT_EQ(parameters(reader), (Names{"A", "C"}));
}

TEST_F(LomerickFile, ACallRowThatCannotNameASheetIsRefused)
{
  fs::create_directories(dir() / "dev");
  write("outside.txt", k_header + test_row("Test", "outside"));
  // The call names "../outside", which would lead to outside.txt beside dev; it is refused by its
  // name alone.
  const auto main = write("dev/Main.txt", k_header + test_row("Test", "m1")
                                              + row({{6, "call"}, {7, "../outside"}}));
  Lomerick reader;
  try {
    reader.read_flow_table(main, "UltraFLEX");
    FAIL() << "no error";
  } catch (const tarnwick::Error& error) {
    EXPECT_EQ(std::string(error.what()),
              main
                  + ", row 5, cell 7 (Parameter): the sheet name '../outside' holds \"/\" or "
                    "\"\\\", which no sheet name can hold: no file is opened for it");
  }
  // M1, read before the call row, stays, and nothing from outside.txt is added.
  EXPECT_EQ(parameters(reader), Names{"M1"});
}

TEST_F(LomerickFile, DeepAndManyTimesCalledSubFlowsStayBounded)
{
  // A chain of 10,000 sub-flows, each calling the next: read without the machine stack.
  constexpr int k_depth = 10'000;
  // File F_i holds test t_i and then a call to the next file; the last file holds the leaf test
  // instead, so 10,000 t rows and one leaf make 10,001 records.
  for (int i = 0; i < k_depth; ++i) {
    const std::string next = i + 1 < k_depth ? row({{6, "call"}, {7, "F" + std::to_string(i + 1)}})
                                             : test_row("Test", "leaf");
    write("F" + std::to_string(i) + ".txt",
          k_header + test_row("Test", "t" + std::to_string(i)) + next);
  }
  Lomerick chain;
  chain.read_flow_table((dir() / "F0.txt").string(), "UltraFLEX");
  ASSERT_EQ(chain.get_test_suite_info()->size(), k_depth + 1U);
  EXPECT_EQ(chain.get_test_suite_info()->back().parameter, "LEAF");

  // Each flow calls the next ten times, six levels deep: 10^6 calls from seven small files.
  for (int level = 0; level < 6; ++level) {
    std::string calls;
    for (int copy = 0; copy < 10; ++copy) {
      // With ten calls per file, level k is entered 10^k times, so the count of rows read, not the
      // number of files, meets the bound.
      calls += row({{6, "call"}, {7, "G" + std::to_string(level + 1)}});
    }
    write("G" + std::to_string(level) + ".txt", k_header + test_row("Test", "g") + calls);
  }
  write("G6.txt", k_header + test_row("Test", "g"));
  Lomerick wide;
  const auto g = [this](int level) {
    return (dir() / ("G" + std::to_string(level) + ".txt")).string();
  };
  try {
    wide.read_flow_table(g(0), "UltraFLEX");
    FAIL() << "no error";
  } catch (const tarnwick::Error& error) {
    // The error gives the row and the chain of sheets that was open when the row count passed
    // 200000.
    EXPECT_EQ(std::string(error.what()),
              "Error: Flow table with its sub-flows passes 200000 rows, at row 4 of " + g(0)
                  + " -> " + g(1) + " -> " + g(2) + " -> " + g(3) + " -> " + g(4) + " -> " + g(5)
                  + " -> " + g(6));
  }
  // Reading stops at the bound, so fewer than 200000 records are kept.
  EXPECT_LT(wide.get_test_suite_info()->size(), 200'000U);
}

TEST(LomerickRealData, ReadsGeneratedFlowTable)
{
  const fs::path dir = fs::path(TARNWICK_SOURCE_DIR) / "../shared/realdata/generated-ultraflex";
  // Skipped rather than failed where the export folder is absent.
  if (!fs::exists(dir)) {
    GTEST_SKIP() << "no real-layout exports on this machine";
  }
  Lomerick reader;
  tarnwick::test::CapturedFd console_5(1);
  reader.read_flow_table((dir / "prb1_flow.txt").string(), "UltraFLEX");
  console_5.text();
  // at throws if no record was read, which fails the test instead of reading past the end.
  const auto& first = reader.get_test_suite_info()->at(0);
  EXPECT_EQ(first.parameter, "PROGRAM_CKBD_V1");
  EXPECT_EQ(first.test_number, "1000");

  // This export ends with a test row whose bins are empty.
  Lomerick ending;
  tarnwick::test::CapturedFd console_6(1);
  ending.read_flow_table((dir / "prb2_flow.txt").string(), "UltraFLEX");
  EXPECT_NE(console_6.text().find("No SortBin test found: "), std::string::npos);
  EXPECT_FALSE(ending.get_test_suite_info()->empty());
}
