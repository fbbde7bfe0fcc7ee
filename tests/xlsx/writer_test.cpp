/*
 * Tests the xlsx Workbook and Worksheet writer by writing files into the fixture's temporary
 * folder and reading them back, either with this library's Reader or with an openpyxl script, and
 * tests check_parts on zip parts. A Workbook is opened on a path with options. add_worksheet
 * returns a Worksheet reference that later writes go through, and close() or the destructor
 * produces the file; once closed, every further call throws. write_sample builds one workbook that
 * two tests share: one reads its cells, the other checks formats and settings through Python.
 * Other tests cover the scratch folder, refused names, failing closes and the cutting of long
 * texts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tarnwick/text/error.hpp"
#include "tarnwick/xlsx/part_check.hpp"
#include "tarnwick/xlsx/reader.hpp"
#include "tarnwick/xlsx/writer.hpp"

#include "test_util.hpp"
#include "tests/support/small_tmpfs.hpp"
#include "tests/support/throws.hpp"

namespace tarnwick::xlsx {
namespace {

using test::TempDirTest;

// NaN and infinity are only accepted by write_number with nan_inf_to_errors, which turns them into
// error formulas; without that option the write throws.
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();

// Joins count copies of piece; a count of 0 gives an empty string.
std::string repeat(const std::string& piece, std::size_t count)
{
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += piece;
  }
  return out;
}

class WorkbookTest : public TempDirTest
{
protected:
  // The check-workbook shapes: formats, outline rows, filters, panes, conditional formats.
  std::filesystem::path write_sample(bool with_vba)
  {
    // With VBA the file gets the .xlsm name, and the Python check looks for a macro-enabled
    // content type.
    const auto path = dir() / (with_vba ? "sample.xlsm" : "sample.xlsx");
    // nan_inf_to_errors lets the NaN and infinity writes in row 4 succeed.
    Workbook book(path, {.nan_inf_to_errors = true});
    // A fixed creation time gives core.xml a known timestamp, which the Python check matches
    // exactly.
    book.set_created(std::chrono::sys_days{std::chrono::year{2026} / 3 / 7}
                     + std::chrono::hours{9});
    const Format red = book.add_format({.bg_color = 0xFFC7CE});
    const Format yellow = book.add_format({.bg_color = 0xF7D674});
    const Format bold = book.add_format({.bold = true});

    Worksheet& job = book.add_worksheet("Job_1");
    job.outline_settings(true, false, true, false);
    job.write_row(0, 0, std::vector<std::string>{"Opcode", "Parameter", "Result"});
    job.set_column(1, 1, 20);
    // The column bounds are given high first. The Python check reads the result as columns 3 to 6
    // one-based, that is C to F.
    job.set_column(5, 2, 15);
    job.write_string(1, 0, "nop");
    job.set_row(1, std::nullopt, red);
    // A second call with an empty format that only sets outline options: the Python check still
    // finds the red fill, so the earlier format is kept.
    job.set_row(1, std::nullopt, {}, {.collapsed = true});
    job.write_string(2, 0, "Test");
    job.set_row(2, std::nullopt, {}, {.level = 1, .hidden = true});
    job.write_string(1, 2, "", yellow); // formatted blank
    job.write_string(2, 2, "");         // nothing
    job.write_blank(2, 3);              // nothing
    job.write_string(3, 0, "=1+2");     // a text, not a formula
    job.write_string(3, 1, "http://example.com/a");
    // The length 33 keeps the embedded NUL and the text after it; building from the literal alone
    // would stop at the NUL.
    job.write_string(3, 2, std::string("keep _x000D_ literally, and \0 too", 33));
    job.write_number(4, 0, 2.5);
    job.write_number(4, 1, k_nan);
    job.write_number(4, 2, k_inf);
    job.write_number(4, 3, -k_inf);
    // 80,000 bytes but 40,000 code points, which the writer cuts to k_max_text_length code points.
    job.write_string(5, 0, repeat("\xC3\xA9", 40000)); // 40,000 two-byte code points
    job.write_string(5, 1,
                     "ab\xFF"
                     "cd\xC3"); // invalid UTF-8
    // Row 0, columns 0 to 100. Column 100 is CW (3 × 26 + 22), so the Python check expects A1:CW1.
    job.autofilter(0, 0, 0, 100);
    // The string form of the freeze; the numeric form (1, 1) below reads back as B2.
    job.freeze_panes("C2");
    // Formatting row 0 after its cells were written still applies: Python sees height 20 and a
    // bold font.
    job.set_row(0, 20, bold);

    Worksheet& bins = book.add_worksheet("SortBinDescrp");
    // A text, a number and an empty CellValue go down column A; the empty value stores nothing, so
    // the sheet has 2 rows.
    bins.write_column(0, 0, std::vector<CellValue>{std::string("1"), 7.0, CellValue{}});
    bins.conditional_format(0, 0, 2, 0, ConditionalType::duplicate, red);
    // The columns are again given high first, and are read back as C5:D5.
    bins.conditional_format(4, 3, 4, 2, ConditionalType::blanks, red);
    bins.freeze_panes(1, 1);
    if (with_vba) {
      const auto vba = dir() / "vbaProject.bin";
      test::write_file(vba, "not really a VBA project");
      // The file's bytes are copied as they are; Python compares them byte for byte inside the
      // archive.
      book.add_vba_project(vba);
    }
    book.close();
    return path;
  }
};

TEST_F(WorkbookTest, CellsReadBackWithTheirKinds)
{
  const Reader reader(write_sample(false));
  ASSERT_EQ(reader.sheet_names(), (std::vector<std::string>{"Job_1", "SortBinDescrp"}));
  const Sheet job = reader.read_sheet("Job_1");

  EXPECT_EQ(job.cell(0, 1).text, "Parameter");
  // A formatted blank is a stored (empty) cell; an empty text or blank without format is not.
  EXPECT_EQ(job.cell(1, 2).kind, CellKind::empty);
  // Row 1 holds A2 and the formatted blank C2. Row 2 holds only A3, because the unformatted empty
  // text and the unformatted blank store nothing.
  EXPECT_EQ(job.row_cells(1).size(), 2U);
  EXPECT_EQ(job.row_cells(2).size(), 1U);
  // Texts stay texts.
  EXPECT_EQ(job.cell(3, 0).kind, CellKind::text);
  EXPECT_EQ(job.cell(3, 0).text, "=1+2");
  EXPECT_FALSE(job.cell(3, 0).has_formula);
  EXPECT_EQ(job.cell(3, 1).text, "http://example.com/a");
  EXPECT_EQ(job.cell(3, 2).text, std::string("keep _x000D_ literally, and \0 too", 33));
  EXPECT_EQ(job.cell(4, 0).kind, CellKind::number);
  EXPECT_EQ(job.cell(4, 0).number, 2.5);
  // NaN and infinity become error formulas.
  EXPECT_EQ(job.cell(4, 1).formula, "#NUM!");
  EXPECT_EQ(job.cell(4, 1).text, "#NUM!");
  EXPECT_EQ(job.cell(4, 2).formula, "1/0");
  EXPECT_EQ(job.cell(4, 2).text, "#DIV/0!");
  EXPECT_EQ(job.cell(4, 3).text, "#DIV/0!");
  // Cut to 32,767 code points, not bytes.
  EXPECT_EQ(job.cell(5, 0).text, repeat("\xC3\xA9", k_max_text_length));
  // Both the stray byte and the unfinished sequence at the end are each replaced by one
  // replacement character.
  EXPECT_EQ(job.cell(5, 1).text, "ab\xEF\xBF\xBD"
                                 "cd\xEF\xBF\xBD");
  // Rows 0 to 5 and columns A to D. Neither the autofilter reaching column 100 nor set_column
  // widens the extent.
  EXPECT_EQ(job.row_count(), 6U);
  EXPECT_EQ(job.column_count(), 4U);

  const Sheet bins = reader.read_sheet(1);
  EXPECT_EQ(bins.cell(0, 0).text, "1");
  EXPECT_EQ(bins.cell(1, 0).number, 7.0);
  // The conditional format on row 4 adds no cells, so the sheet has 2 rows.
  EXPECT_EQ(bins.row_count(), 2U);
}

// Texts go inline into their cells in constant-memory mode: they read back as from the table of
// shared texts, and a row above the last row begun is refused.
TEST_F(WorkbookTest, ConstantMemoryCellsReadBackAsSharedOnes)
{
  // The texts mix leading and trailing spaces, XML specials, control characters, literal
  // escape-like text, a NUL, non-ASCII, invalid UTF-8, an overlong text and an empty one.
  const std::vector<std::string> texts = {"  leading and trailing  ",
                                          "\tTab",
                                          "a & b < c > d \"q\" 'a'",
                                          "ctrl \x01\x1f end",
                                          "keep _x000D_ literally",
                                          std::string("nul \0 in", 9),
                                          "计数 ſ \u3000",
                                          "ab\xFF"
                                          "cd\xC3",
                                          repeat("\xC3\xA9", 40000),
                                          ""};
  // Writes each text in column A and row + 0.5 in column B, so every row, even the empty text's,
  // exists. set_column comes after the rows.
  auto write = [&](const std::string& name, bool constant_memory) {
    Workbook book(dir() / name, {.constant_memory = constant_memory});
    Worksheet& sheet = book.add_worksheet("S");
    for (std::size_t row = 0; row < texts.size(); ++row) {
      sheet.write_string(static_cast<Row>(row), 0, texts[row]);
      sheet.write_number(static_cast<Row>(row), 1, static_cast<double>(row) + 0.5);
    }
    sheet.set_column(0, 1, 30);
    if (constant_memory) {
      // Rows up to the last have already begun, so a write back to row 1 is refused in
      // constant-memory mode, with the range message.
      EXPECT_THROW_MESSAGE(
          sheet.write_string(1, 2, "too late"), Error,
          "worksheet 'S' row 1 column 2: Worksheet row or column index out of range.");
    }
    // close() returns the written path, which the Reader opens.
    return book.close();
  };
  const Sheet shared = Reader(write("shared.xlsx", false)).read_sheet("S");
  const Sheet inline_texts = Reader(write("inline.xlsx", true)).read_sheet("S");
  ASSERT_EQ(inline_texts.row_count(), texts.size());
  ASSERT_EQ(inline_texts.row_count(), shared.row_count());
  for (std::size_t row = 0; row < texts.size(); ++row) {
    for (std::size_t column = 0; column < 2; ++column) {
      const Cell& a = shared.cell(row, column);
      const Cell& b = inline_texts.cell(row, column);
      // Kind, text and number must agree for every one of the 10 × 2 cells between the two modes.
      EXPECT_EQ(a.kind, b.kind) << row;
      EXPECT_EQ(a.text, b.text) << row;
      EXPECT_EQ(a.number, b.number) << row;
    }
  }
  EXPECT_EQ(inline_texts.cell(0, 0).text, texts[0]);
}

// The library's scratch files (a constant-memory sheet keeps one open while it is written) lie
// in the folder given, not in $TMPDIR.
TEST_F(WorkbookTest, ScratchFilesGoIntoTheScratchFolderGiven)
{
  const auto scratch = dir() / "scratch";
  std::filesystem::create_directory(scratch);
  // Collects this process's open descriptors whose /proc link target contains "/tmp." and ends in
  // " (deleted)", which is how Linux shows an open file that has been unlinked.
  auto open_scratch_files = [] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
      if (target.find("/tmp.") != std::string::npos && target.ends_with(" (deleted)")) {
        found.push_back(target);
      }
    }
    return found;
  };
  Workbook book(dir() / "book.xlsx", {.constant_memory = true, .scratch_folder = scratch});
  // In constant-memory mode, one written row already holds a scratch file open.
  book.add_worksheet("S").write_string(0, 0, "row");
  const std::vector<std::string> found = open_scratch_files();
  ASSERT_EQ(found.size(), 1u);
  // The rfind at position 0 checks that the file lies under the scratch folder.
  EXPECT_EQ(found[0].rfind((scratch / "tmp.").string(), 0), 0u) << found[0];
  EXPECT_EQ(Reader(book.close()).read_sheet("S").cell(0, 0).text, "row");
  // After close no scratch file is open, and the folder holds nothing.
  EXPECT_TRUE(open_scratch_files().empty());
  EXPECT_TRUE(std::filesystem::is_empty(scratch));
}

// The library cuts its scratch files short without a word when their folder fills up; the close
// fails with the reason then, and nothing stands under the workbook's name or beside it.
TEST_F(WorkbookTest, AScratchFolderThatFillsUpFailsTheCloseAndLeavesNothing)
{
  // A 4096-byte tmpfs; the test is skipped when it cannot be mounted, with the reason given.
  const tarnwick::test::SmallTmpfs scratch(dir() / "scratch", 4096);
  if (!scratch.mounted()) {
    GTEST_SKIP() << scratch.why_not();
  }
  const auto out = dir() / "out";
  std::filesystem::create_directory(out);
  // Both modes write 2000 texted rows, more than 4096 bytes of scratch space.
  for (const bool constant_memory : {false, true}) {
    const auto path = out / "book.xlsx";
    Workbook book(path, {.constant_memory = constant_memory, .scratch_folder = scratch.path()});
    Worksheet& sheet = book.add_worksheet("S");
    for (Row row = 0; row < 2000; ++row) {
      sheet.write_string(row, 0, "row " + std::to_string(row));
    }
    try {
      book.close();
      // A close that succeeds is a failure of this test.
      ADD_FAILURE() << "closed with constant_memory " << constant_memory;
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), "cannot write workbook '" + path.string()
                                               + "': its temporary files: No space left on device");
    }
    // The output folder is empty too: no workbook and no partial file.
    EXPECT_TRUE(std::filesystem::is_empty(out)) << constant_memory;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << constant_memory;
  }
}

TEST_F(WorkbookTest, PartCheckFindsThePartThatIsNotWhole)
{
  const std::string sheet = "<worksheet><sheetData><row r=\"1\"/></sheetData></worksheet>";
  // Each case is a list of zip entries and the problem expected; nullopt means every part passed.
  const struct
  {
    std::vector<std::pair<std::string, std::string>> parts;
    std::optional<std::string> problem;
  } cases[] = {
      {{{"[Content_Types].xml", "<Types/>"},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/vbaProject.bin", ""}},
       std::nullopt},
      {{{"[Content_Types].xml", ""}},
       "part '[Content_Types].xml' is not well-formed XML (no document element at offset 0)"},
      {{{"_rels/.rels", "<Relationships/>"}, {"xl/worksheets/sheet1.xml", sheet.substr(0, 30)}},
       "part 'xl/worksheets/sheet1.xml' is not well-formed XML (cut short inside markup at offset "
       "30)"},
      {{{"a.xml", sheet.substr(0, 34)}},
       "part 'a.xml' is not well-formed XML (cut short, elements left open: 2 at offset 34)"},
      {{{"a.xml",
         "<?xml version=\"1.0\"?>\n<!-- <a> --><a x=\"1>2\" y='/'><![CDATA[</a>]]><b/></a>\n"}},
       std::nullopt},
      {{{"a.xml", "<!---->"}},
       "part 'a.xml' is not well-formed XML (no document element at offset 7)"},
      {{{"a.xml", "<a></a></a>"}},
       "part 'a.xml' is not well-formed XML (a closing tag without its element at offset 10)"},
      {{{"a.xml", "<a/><b/>"}},
       "part 'a.xml' is not well-formed XML (a second document element at offset 5)"},
      {{{"a.xml", "<!-- x -"}},
       "part 'a.xml' is not well-formed XML (cut short inside markup at offset 8)"},
  };
  for (const auto& c : cases) {
    const auto path = dir() / "parts.zip";
    test::write_zip(path, c.parts);
    const std::string bytes = test::read_file(path);
    // check_parts takes the archive's bytes, not a path.
    const PartCheck check = check_parts(bytes);
    EXPECT_EQ(check.problem, c.problem);
  }
  EXPECT_EQ(check_parts(std::string("not a zip")).problem, "not a zip archive: Not a zip archive");
}

TEST_F(WorkbookTest, IndependentReaderSeesFormatsAndSheetSettings)
{
  if (!test::have_openpyxl()) {
    GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
  }
  const auto path = write_sample(true);
  // The script asserts each setting, and any failed assertion gives a nonzero status whose output
  // names it.
  const auto result = test::run_python(dir(), R"PY(
import sys, zipfile, datetime, openpyxl
path = sys.argv[1]
wb = openpyxl.load_workbook(path, keep_vba=True)
assert wb.sheetnames == ["Job_1", "SortBinDescrp"], wb.sheetnames
ws = wb["Job_1"]
def fill(cell_or_dim):
    f = cell_or_dim.fill
    return f.fill_type, (f.fgColor.rgb or "")[-6:]
assert ws["B1"].value == "Parameter"
assert ws["A4"].value == "=1+2" and ws["A4"].data_type == "s", (ws["A4"].value, ws["A4"].data_type)
assert ws["A5"].value == 2.5
assert ws["B5"].value == "=#NUM!", ws["B5"].value
assert ws["C5"].value == "=1/0" and ws["D5"].value == "=-1/0"
assert len(ws["A6"].value) == 32767
assert ws["B6"].value == "ab\ufffdcd\ufffd"
assert ws["C2"].value is None and fill(ws["C2"]) == ("solid", "F7D674"), fill(ws["C2"])
# row 2: red row format kept after the outline-only call; row 3 grouped and hidden
assert fill(ws.row_dimensions[2]) == ("solid", "FFC7CE"), fill(ws.row_dimensions[2])
assert ws.row_dimensions[2].collapsed
assert ws.row_dimensions[3].outlineLevel == 1 and ws.row_dimensions[3].hidden
assert ws.row_dimensions[1].height == 20 and ws.row_dimensions[1].font.b
cols = ws.column_dimensions
assert cols["B"].width > 19 and cols["C"].width > 14 and (cols["C"].min, cols["C"].max) == (3, 6)
assert ws.freeze_panes == "C2", ws.freeze_panes
assert ws.auto_filter.ref == "A1:CW1", ws.auto_filter.ref
assert ws.sheet_properties.outlinePr.summaryBelow is False
assert ws.sheet_properties.outlinePr.summaryRight in (None, True)
bins = wb["SortBinDescrp"]
rules = {str(r.sqref): [x.type for x in r.rules] for r in bins.conditional_formatting}
assert rules == {"A1:A3": ["duplicateValues"], "C5:D5": ["containsBlanks"]}, rules
assert bins.freeze_panes == "B2"
with zipfile.ZipFile(path) as z:
    assert z.read("xl/vbaProject.bin") == b"not really a VBA project"
    ct = z.read("[Content_Types].xml").decode()
    assert "macroEnabled" in ct
    assert "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2026-03-07T09:00:00Z" in z.read("docProps/core.xml").decode()
print("ok")
)PY",
                                       path);
  EXPECT_EQ(result.status, 0) << result.output;
}

TEST_F(WorkbookTest, RefusedSheetNamesThrowAndLeaveTheWorkbookUsable)
{
  Workbook book(dir() / "names.xlsx");
  book.add_worksheet("Sheet");
  // 31 characters is accepted; the 32-character name below is refused.
  book.add_worksheet(std::string(31, 'x'));
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"a/b", "Worksheet name cannot contain invalid characters: '[ ] : * ? / \\'"},
      {"", "a worksheet name must not be empty or hold a NUL character."},
      {std::string(32, 'x'), "Worksheet name exceeds Excel's limit of 31 characters."},
      {"SHEET", "Worksheet name is already in use."},
      {"'quoted'", "Worksheet name cannot start or end with an apostrophe."}};
  for (const auto& entry : refused) {
    const std::string& name = entry.first;
    EXPECT_THROW_MESSAGE(book.add_worksheet(name), Error,
                         "cannot add worksheet '" + name + "' to workbook '"
                             + (dir() / "names.xlsx").string() + "': " + entry.second)
        << name;
  }
  // Repeating a refused name gives the same message, and the two sheets already added stay as they
  // were.
  try {
    book.add_worksheet("a/b");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot add worksheet 'a/b' to workbook '" + (dir() / "names.xlsx").string()
                  + "': Worksheet name cannot contain invalid characters: '[ ] : * ? / \\'");
  }
  EXPECT_EQ(book.worksheets().size(), 2U);
  EXPECT_EQ(book.find_worksheet("Sheet"), book.worksheets()[0].get());
  EXPECT_EQ(book.find_worksheet("sheet"), nullptr);
  book.close();
  EXPECT_EQ(Reader(dir() / "names.xlsx").sheet_names().size(), 2U);
}

TEST_F(WorkbookTest, FailuresThrow)
{
  {
    Workbook book(dir() / "plain.xlsx");
    Worksheet& sheet = book.add_worksheet("S");
    EXPECT_THROW_MESSAGE(sheet.write_number(0, 0, k_nan), Error,
                         "worksheet 'S' row 0 column 0: NaN and infinity cannot be written without "
                         "nan_inf_to_errors"); // no nan_inf_to_errors
    // The last row index is 1,048,575, and the last column index 16,383.
    EXPECT_THROW_MESSAGE(sheet.write_string(1048576, 0, "x"), Error,
                         "row 1048576: Worksheet row or column index out of range.");
    EXPECT_THROW_MESSAGE(sheet.write_string(0, 16384, "x"), Error,
                         "column 16384: Worksheet row or column index out of range.");
    EXPECT_THROW_MESSAGE(
        sheet.write_string(0, 65537, "x"), Error,
        "column 65537: Worksheet row or column index out of range."); // no wrap to column 1
    EXPECT_THROW_MESSAGE(sheet.freeze_panes("2C"), Error, "'2C' is not a cell reference");
    // A missing VBA file is refused when it is added, not at close.
    EXPECT_THROW_MESSAGE(book.add_vba_project(dir() / "missing.bin"), FileNotFoundError,
                         "cannot add VBA project '" + (dir() / "missing.bin").string()
                             + "' to workbook '" + (dir() / "plain.xlsx").string()
                             + "': no such file");
    book.close();
    const std::string already_closed =
        "workbook '" + (dir() / "plain.xlsx").string() + "' is already closed";
    // After close, calls on the workbook and through an earlier Worksheet reference all throw the
    // same message.
    EXPECT_THROW_MESSAGE(book.close(), Error, already_closed);
    EXPECT_THROW_MESSAGE(sheet.write_string(0, 0, "late"), Error, already_closed);
    EXPECT_THROW_MESSAGE(book.add_worksheet("T"), Error, already_closed);
  }
  // Its folder does not exist, so the write fails at close.
  const auto target = dir() / "no-such-folder" / "out.xlsx";
  Workbook book(target);
  book.add_worksheet("S");
  try {
    book.close();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot write workbook '" + target.string() + "': No such file or directory");
  }
  // The workbook counts as closed even though the write failed.
  EXPECT_TRUE(book.closed());
}

TEST_F(WorkbookTest, DestructorWritesAnUnclosedWorkbook)
{
  {
    Workbook book(dir() / "auto.xlsx");
    // No close: leaving the scope writes the file.
    book.add_worksheet("S").write_string(0, 0, "x");
  }
  EXPECT_EQ(Reader(dir() / "auto.xlsx").read_sheet("S").cell(0, 0).text, "x");
  // A failing close in the destructor is swallowed.
  {
    // Its folder is missing; the test only requires that no exception escapes the scope.
    Workbook book(dir() / "missing" / "auto.xlsx");
  }
}

TEST_F(WorkbookTest, EscapesDoNotPushALongTextPastTheLimit)
{
  const std::string text = repeat("_x0041_", 5000); // 35,000 code points, 5,000 escapes
  {
    Workbook book(dir() / "esc.xlsx");
    book.add_worksheet("S").write_string(0, 0, text);
  }
  const std::string read = Reader(dir() / "esc.xlsx").read_sheet("S").cell(0, 0).text;
  // Every kept escape costs six more stored characters: 2,520 escaped pieces fit (32,760),
  // then a lone "_", which is no escape once the rest of its piece is cut.
  EXPECT_EQ(read, text.substr(0, 2520 * 7 + 1));
  // The expected text is 2,520 × 7 + 1 = 17,641 bytes.
  EXPECT_LE(read.size(), k_max_text_length);
}

} // namespace
} // namespace tarnwick::xlsx

namespace tarnwick::xlsx {
namespace {

// Plain texts go to the library as they are; texts beside them that need repair, escaping or
// cutting still get it, whatever the order of the writes.
TEST_F(WorkbookTest, PlainAndTreatedTextsSideBySide)
{
  // The texts are either plain ASCII or need escaping, UTF-8 repair or cutting, in an interleaved
  // order; each must come back as shown below.
  const std::vector<std::string> texts = {
      "x_",                                    // underscore last: no escape can start
      "_x",                                    // "_x" alone is no escape sequence
      "a_x00411_b",                            // "_x0041" then "1": no closing underscore
      "pre_x0041_post",                        // a literal escape sequence
      std::string("\xC3\xA9t\xC3\xA9", 5),     // valid UTF-8 beyond ASCII
      std::string("bad\xFFtail", 8),           // invalid UTF-8
      std::string(k_max_text_length, 'a'),     // exactly the limit
      std::string(k_max_text_length + 1, 'b'), // one past it
      "short after long",
  };
  {
    // No close: the destructor writes the file at the end of this scope.
    Workbook book(dir() / "mix.xlsx");
    Worksheet& sheet = book.add_worksheet("S");
    for (std::size_t i = 0; i < texts.size(); ++i) {
      sheet.write_string(static_cast<Row>(i), 0, texts[i]);
    }
  }
  const Sheet sheet = Reader(dir() / "mix.xlsx").read_sheet("S");
  EXPECT_EQ(sheet.cell(0, 0).text, "x_");
  EXPECT_EQ(sheet.cell(1, 0).text, "_x");
  EXPECT_EQ(sheet.cell(2, 0).text, "a_x00411_b");
  EXPECT_EQ(sheet.cell(3, 0).text, "pre_x0041_post");
  EXPECT_EQ(sheet.cell(4, 0).text, texts[4]);
  // The invalid byte is replaced in place, and the bytes around it are kept.
  EXPECT_EQ(sheet.cell(5, 0).text, "bad\xEF\xBF\xBDtail");
  EXPECT_EQ(sheet.cell(6, 0).text, texts[6]);
  // One past the limit is cut to exactly k_max_text_length.
  EXPECT_EQ(sheet.cell(7, 0).text, std::string(k_max_text_length, 'b'));
  // A short text written after the cut one is unaffected by it.
  EXPECT_EQ(sheet.cell(8, 0).text, "short after long");
}

} // namespace
} // namespace tarnwick::xlsx
