/*
 * Tests the xlsx Reader on workbooks built in memory as zip parts, and, when the tools are
 * installed, on files written by openpyxl and by soffice. foreign_workbook returns a list of (part
 * path, XML) pairs. ReaderTest::zip writes that list into an archive in the fixture's temporary
 * folder, the Reader opens that path, and read_sheet yields a Sheet whose cells are checked by
 * zero-based row and column. Several tests copy the list and replace one entry by position: entry
 * 4 is the first worksheet part and entry 5 the second, so the order of that list matters. Error
 * checks compare whole messages, which name the workbook path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/text/error.hpp"
#include "tarnwick/xlsx/reader.hpp"

#include "test_util.hpp"
#include "tests/support/throws.hpp"

namespace tarnwick::xlsx {
namespace {

using test::TempDirTest;
using Parts = std::vector<std::pair<std::string, std::string>>;

// Spreadsheet element namespace. The workbook, shared-string and first worksheet parts bind it to
// an "x" prefix, while the second worksheet uses it as the default namespace, so both forms are
// read.
const std::string k_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Relationship namespace. It is the namespace of each sheet's rel:id attribute, and rels() puts
// it, plus a slash, in front of every relationship Type.
const std::string k_rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Package relationship namespace, used as the default namespace of every .rels part that rels()
// builds.
const std::string k_pkg_rel_ns = "http://schemas.openxmlformats.org/package/2006/relationships";

// Builds a relationships part from (type, target) pairs, numbering ids from rId1 in list order.
// For the workbook's list of four, one.xml gets rId1, two.xml rId2, the chartsheet rId3 and the
// strings rId4, which is what the sheet elements' rel:id values point at.
std::string rels(const std::vector<std::pair<std::string, std::string>>& targets)
{
  std::string out = "<?xml version=\"1.0\"?><Relationships xmlns=\"" + k_pkg_rel_ns + "\">";
  int id = 1;
  for (const auto& [type, target] : targets) {
    out += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" + k_rel_ns + "/" + type
           + "\" Target=\"" + target + "\"/>";
  }
  return out + "</Relationships>";
}

// A workbook as another program writes it: every element with an "x:" prefix, the workbook
// part in an unusual folder reached through absolute and "../" targets.
Parts foreign_workbook()
{
  // The sheets are listed with sheetIds 4, 2, 1, and the first name holds an entity. The test
  // expects sheet_names in document order with the entity decoded. Chart1 points at rId3, a
  // chartsheet relationship, so it is absent from the names.
  const std::string workbook = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                               "<x:workbook xmlns:x=\""
                               + k_ns + "\" xmlns:rel=\"" + k_rel_ns
                               + "\"><x:sheets>"
                                 "<x:sheet name=\"Data &amp; more\" sheetId=\"4\" rel:id=\"rId1\"/>"
                                 "<x:sheet name=\"Chart1\" sheetId=\"2\" rel:id=\"rId3\"/>"
                                 "<x:sheet name=\"Second\" sheetId=\"1\" rel:id=\"rId2\"/>"
                                 "</x:sheets></x:workbook>";
  // Shared strings are indexed 0 to 4 in document order. Index 1 joins two runs and drops the rPh
  // text, and index 2 is whitespace kept by xml:space. In index 3, _x000D_ becomes a carriage
  // return and _x005F_ a literal underscore, so the x000D_ after it stays text; a pair of
  // surrogate escapes joins into one character, and a lone surrogate is replaced, as the expected
  // text shows.
  const std::string strings =
      "<x:sst xmlns:x=\"" + k_ns
      + "\">"
        "<x:si><x:t>plain</x:t></x:si>"
        "<x:si><x:r><x:rPr><x:b/></x:rPr><x:t>rich </x:t></x:r><x:r><x:t xml:space=\"preserve\"> "
        "text</x:t></x:r><x:rPh sb=\"0\" eb=\"1\"><x:t>PHONETIC</x:t></x:rPh></x:si>"
        "<x:si><x:t xml:space=\"preserve\">  </x:t></x:si>"
        "<x:si><x:t>line_x000D_&#10;end _x005F_x000D_ _xD83D__xDE00_ _xD800_</x:t></x:si>"
        "<x:si><x:t>\xE4\xB8\xAD\xE6\x96\x87</x:t><x:phoneticPr fontId=\"1\"/></x:si>"
        "</x:sst>";
  // Row 1 refers to strings 0 to 4; its third cell has no r and takes the column after B1. Row 3
  // covers each t value: none and "n" as numbers, "b", "e", inlineStr with plain and run texts,
  // "str" with a formula, a shared formula master, and a styled cell with no value. The row
  // without r becomes row 4, and AB12 sets the extent.
  const std::string sheet1 =
      "<x:worksheet xmlns:x=\"" + k_ns
      + "\"><x:sheetData>"
        "<x:row r=\"1\">"
        "<x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c>"
        "<x:c r=\"B1\" t=\"s\"><x:v>1</x:v></x:c>"
        "<x:c t=\"s\"><x:v>2</x:v></x:c>" // C1: follows B1
        "<x:c r=\"D1\" t=\"s\"><x:v>3</x:v></x:c>"
        "<x:c r=\"E1\" t=\"s\"><x:v>4</x:v></x:c>"
        "</x:row>"
        "<x:row r=\"3\">"
        "<x:c r=\"A3\"><x:v>1.5E3</x:v></x:c>"
        "<x:c r=\"B3\" t=\"n\"><x:v>-0.25</x:v></x:c>"
        "<x:c r=\"C3\" t=\"b\"><x:v>1</x:v></x:c>"
        "<x:c r=\"D3\" t=\"b\"><x:v>0</x:v></x:c>"
        "<x:c r=\"E3\" t=\"e\"><x:v>#N/A</x:v></x:c>"
        "<x:c r=\"F3\" t=\"inlineStr\"><x:is><x:t>inline</x:t></x:is></x:c>"
        "<x:c r=\"G3\" t=\"inlineStr\"><x:is><x:r><x:t>in</x:t></x:r><x:r><x:t>runs</x:t></x:r>"
        "</x:is></x:c>"
        "<x:c r=\"H3\" t=\"str\"><x:f>A1&amp;\"!\"</x:f><x:v>plain!</x:v></x:c>"
        "<x:c r=\"I3\"><x:f t=\"shared\" ref=\"I3:I4\" si=\"0\">A3*2</x:f><x:v>3000</x:v></x:c>"
        "<x:c r=\"J3\" s=\"1\"/>"
        "</x:row>"
        "<x:row>" // row 4: follows row 3
        "<x:c r=\"I4\"><x:f t=\"shared\" si=\"0\"/><x:v>-0.5</x:v></x:c>"
        "</x:row>"
        "<x:row r=\"12\"><x:c r=\"AB12\"><x:v>42</x:v></x:c></x:row>"
        "</x:sheetData></x:worksheet>";
  // No prefix and no r attributes at all, so the two cells land at A1 and B1 of the sheet named
  // Second.
  const std::string sheet2 = "<worksheet xmlns=\"" + k_ns
                             + "\"><sheetData><row><c><v>7</v></c><c><v>8</v></c></row>"
                               "</sheetData></worksheet>";
  // The officeDocument target is absolute from the package root. The worksheet targets resolve
  // against book/: the absolute one as given, "../other/two.xml" to other/two.xml, and
  // "parts/strings.xml" to book/parts/strings.xml. No part exists for charts/c1.xml, yet opening
  // succeeds because the chartsheet is never read.
  return {
      {"[Content_Types].xml", "<Types/>"},
      {"_rels/.rels", rels({{"officeDocument", "/book/main.xml"}})},
      {"book/main.xml", workbook},
      {"book/_rels/main.xml.rels", rels({{"worksheet", "/book/parts/one.xml"},
                                         {"worksheet", "../other/two.xml"},
                                         {"chartsheet", "charts/c1.xml"},
                                         {"sharedStrings", "parts/strings.xml"}})},
      {"book/parts/one.xml", sheet1},
      {"other/two.xml", sheet2},
      {"book/parts/strings.xml", strings},
  };
}

// TempDirTest supplies dir(), a folder of its own for each test.
class ReaderTest : public TempDirTest
{
protected:
  // Writes the parts to dir()/name and returns that path. The zip is opened with truncation, so
  // reusing a name replaces the earlier archive.
  std::filesystem::path zip(const Parts& parts, const std::string& name = "book.xlsx")
  {
    const auto path = dir() / name;
    test::write_zip(path, parts);
    return path;
  }

  // The message of the Error that `read` throws.
  template <typename F> static std::string error_of(F read)
  {
    // Only Error is caught, so any other exception escapes and fails the test. "(no error)" makes
    // a missing throw show up as a readable mismatch in EXPECT_EQ.
    try {
      read();
    } catch (const Error& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_F(ReaderTest, ReadsAWorkbookOfAnotherWriter)
{
  const Reader reader(zip(foreign_workbook()));
  EXPECT_EQ(reader.sheet_names(), (std::vector<std::string>{"Data & more", "Second"}));
  EXPECT_FALSE(reader.has_sheet("Chart1"));

  const Sheet sheet = reader.read_sheet("Data & more");
  EXPECT_EQ(sheet.cell(0, 0).text, "plain");
  // The runs "rich " and " text" are joined, which leaves two spaces, and the phonetic text is not
  // part of the result.
  EXPECT_EQ(sheet.cell(0, 1).text, "rich  text");
  EXPECT_EQ(sheet.cell(0, 2).text, "  ");
  EXPECT_EQ(sheet.cell(0, 3).text, "line\r\nend _x000D_ \xF0\x9F\x98\x80 \xEF\xBF\xBD");
  EXPECT_EQ(sheet.cell(0, 4).text, "\xE4\xB8\xAD\xE6\x96\x87");

  // A number keeps the text as written, "1.5E3", beside its parsed value of 1500.
  const Cell& number = sheet.cell(2, 0);
  EXPECT_EQ(number.kind, CellKind::number);
  EXPECT_EQ(number.number, 1500.0);
  EXPECT_EQ(number.text, "1.5E3");
  EXPECT_EQ(sheet.cell(2, 1).number, -0.25);
  EXPECT_EQ(sheet.cell(2, 2).kind, CellKind::boolean);
  EXPECT_TRUE(sheet.cell(2, 2).boolean);
  EXPECT_FALSE(sheet.cell(2, 3).boolean);
  // A false boolean reads back with the text FALSE.
  EXPECT_EQ(sheet.cell(2, 3).text, "FALSE");
  EXPECT_EQ(sheet.cell(2, 4).kind, CellKind::error);
  EXPECT_EQ(sheet.cell(2, 4).text, "#N/A");
  EXPECT_EQ(sheet.cell(2, 5).text, "inline");
  EXPECT_EQ(sheet.cell(2, 6).text, "inruns");
  EXPECT_EQ(sheet.cell(2, 7).kind, CellKind::text);
  EXPECT_EQ(sheet.cell(2, 7).text, "plain!");
  EXPECT_EQ(sheet.cell(2, 7).formula, "A1&\"!\"");
  EXPECT_EQ(sheet.cell(2, 8).formula, "A3*2");
  EXPECT_EQ(sheet.cell(2, 8).number, 3000.0);
  // I4 only refers to I3's shared formula by si="0", so only has_formula is checked here.
  EXPECT_TRUE(sheet.cell(3, 8).has_formula);
  EXPECT_EQ(sheet.cell(3, 8).number, -0.5);
  // J3 carries a style but no value, so it reads as empty.
  EXPECT_EQ(sheet.cell(2, 9).kind, CellKind::empty);

  // AB is column 27 (A to Z are 0 to 25, AA is 26), and row 12 is index 11. So row_count 12 and
  // column_count 28 are one past the last used indices.
  EXPECT_EQ(sheet.cell(11, 27).number, 42.0);
  EXPECT_EQ(sheet.row_count(), 12U);
  EXPECT_EQ(sheet.column_count(), 28U);
  EXPECT_TRUE(sheet.in_used_range(11, 27));
  // in_used_range excludes row_count and column_count themselves.
  EXPECT_FALSE(sheet.in_used_range(12, 0));
  EXPECT_FALSE(sheet.in_used_range(0, 28));
  // Asking for a row or cell that has no entry gives an empty cell or an empty list rather than
  // throwing.
  EXPECT_EQ(sheet.cell(1, 0).kind, CellKind::empty); // a row that is not there
  EXPECT_TRUE(sheet.row_cells(5).empty());

  // Positions count only worksheets, so 1 is Second even though Chart1 sits between the two in the
  // workbook.
  const Sheet second = reader.read_sheet(1);
  EXPECT_EQ(second.name(), "Second");
  EXPECT_EQ(second.cell(0, 1).number, 8.0);
}

// The script saves to argv[1]. The status is asserted before anything is read, so a Python failure
// shows its output.
TEST_F(ReaderTest, ReadsAWorkbookWrittenByOpenpyxl)
{
  if (!test::have_openpyxl()) {
    GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
  }
  const auto path = dir() / "openpyxl.xlsx";
  const auto result = test::run_python(dir(), R"PY(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "变量"
ws.append(["变量名", "行号", "Apply"])
ws.append(["gName", 12, True])
ws.append(["x", 3.5, False])
ws["E9"] = "=B2*2"
ws["F9"] = datetime.datetime(2026, 3, 7)
wb.create_sheet("Empty")
wb.save(sys.argv[1])
)PY",
                                       path);
  ASSERT_EQ(result.status, 0) << result.output;
  const Reader reader(path);
  ASSERT_EQ(reader.sheet_names(), (std::vector<std::string>{"变量", "Empty"}));
  const Sheet sheet = reader.read_sheet("变量");
  EXPECT_EQ(sheet.cell(0, 0).text, "变量名");
  EXPECT_EQ(sheet.cell(1, 1).number, 12.0);
  EXPECT_EQ(sheet.cell(1, 2).kind, CellKind::boolean);
  EXPECT_TRUE(sheet.cell(1, 2).boolean);
  EXPECT_FALSE(sheet.cell(2, 2).boolean);
  EXPECT_EQ(sheet.cell(2, 1).number, 3.5);
  // openpyxl stores a string that starts with "=" as a formula; the reader gives it back without
  // the "=".
  EXPECT_EQ(sheet.cell(8, 4).formula, "B2*2");
  EXPECT_EQ(sheet.cell(8, 5).kind, CellKind::number); // a date is its serial number
  EXPECT_EQ(sheet.cell(8, 5).number, 46088.0);
  // The last cell is in row 9 (index 8), so there are 9 rows.
  EXPECT_EQ(sheet.row_count(), 9U);
  const Sheet empty = reader.read_sheet("Empty");
  // A sheet with no cells has zero rows and zero columns.
  EXPECT_EQ(empty.row_count(), 0U);
  EXPECT_EQ(empty.column_count(), 0U);
}

TEST_F(ReaderTest, ReadsAWorkbookWrittenByLibreOffice)
{
  if (!std::filesystem::exists("/usr/bin/soffice")) {
    GTEST_SKIP() << "LibreOffice is not installed";
  }
  // The quoted CSV field holds a newline, which must come back as a single cell.
  test::write_file(dir() / "lo.csv", "Name,Value\n\"multi\nline\",-3.25\n");
  // The profile folder inside dir() keeps the converter's settings out of the user's own profile,
  // and timeout bounds the run at 120 seconds.
  const std::string command = "cd '" + dir().string()
                              + "' && timeout 120 /usr/bin/soffice "
                                "--headless -env:UserInstallation=file://"
                              + dir().string()
                              + "/profile --convert-to xlsx lo.csv >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Reader reader(dir() / "lo.xlsx");
  ASSERT_EQ(reader.sheet_names().size(), 1U);
  const Sheet sheet = reader.read_sheet(std::size_t{0});
  EXPECT_EQ(sheet.cell(0, 1).text, "Value");
  EXPECT_EQ(sheet.cell(1, 0).text, "multi\nline");
  EXPECT_EQ(sheet.cell(1, 1).number, -3.25);
}

TEST_F(ReaderTest, BadFilesNameTheFile)
{
  const auto missing = dir() / "missing.xlsx";
  EXPECT_THROW_MESSAGE(Reader{missing}, FileNotFoundError,
                       "No such file or directory: '" + missing.string() + "'");
  EXPECT_EQ(error_of([&] { Reader{missing}; }),
            "No such file or directory: '" + missing.string() + "'");

  const auto text = dir() / "text.xlsx";
  test::write_file(text, "Opcode\tParameter\n");
  EXPECT_EQ(error_of([&] { Reader{text}; }),
            "cannot read workbook '" + text.string()
                + "': not a workbook (zip archive): Not a zip archive");

  // An archive with no package relationships: the message names the xl/workbook.xml part.
  const auto no_book = zip({{"hello.txt", "hi"}}, "nobook.xlsx");
  EXPECT_EQ(error_of([&] { Reader{no_book}; }),
            "cannot read workbook '" + no_book.string()
                + "': no workbook part 'xl/workbook.xml' (not a spreadsheet file?)");

  // parts[4] is book/parts/one.xml. Opening still succeeds; the broken part only fails when that
  // sheet is read.
  Parts parts = foreign_workbook();
  parts[4].second = "<worksheet><sheetData><row>"; // cut short
  const auto broken = zip(parts, "broken.xlsx");
  const Reader reader(broken);
  // rfind at position 0 checks only the start of the message, since the parser's detail follows
  // it.
  EXPECT_EQ(error_of([&] { reader.read_sheet("Data & more"); })
                .rfind("cannot read workbook '" + broken.string()
                           + "': part 'book/parts/one.xml' is not well-formed XML",
                       0),
            0U);
  EXPECT_EQ(error_of([&] { reader.read_sheet("Nope"); }),
            "cannot read workbook '" + broken.string() + "': no worksheet named 'Nope'");
  // Two worksheets are counted, because the chartsheet does not count, so position 2 is out of
  // range.
  EXPECT_THROW_MESSAGE(reader.read_sheet(std::size_t{2}), Error,
                       "cannot read workbook '" + broken.string()
                           + "': no worksheet at position 2 (the workbook has 2)");

  // The workbook holds five shared strings (indices 0 to 4), so index 99 is missing.
  parts = foreign_workbook();
  parts[4].second = "<worksheet><sheetData><row><c t=\"s\"><v>99</v></c></row></sheetData>"
                    "</worksheet>";
  EXPECT_THROW_MESSAGE(Reader(zip(parts, "badindex.xlsx")).read_sheet(std::size_t{0}), Error,
                       "cannot read workbook '" + (dir() / "badindex.xlsx").string()
                           + "': sheet 'Data & more': cell  names the missing shared string '99'");
}

TEST_F(ReaderTest, AFarDimensionOrCellCostsWhatTheSheetHolds)
{
  Parts parts = foreign_workbook();
  // parts[5] is other/two.xml, the sheet named Second. The dimension claims the whole grid, but
  // the extent comes from the cells: A1048576 gives 1,048,576 rows, and B3 gives 2 columns.
  parts[5].second = "<worksheet xmlns=\"" + k_ns
                    + "\"><dimension ref=\"A1:XFD1048576\"/>"
                      "<sheetData><row r=\"1\"><c><v>1</v></c></row>"
                      "<row r=\"3\"><c r=\"B3\"><v>2</v></c></row>"
                      "<row r=\"1048576\"><c r=\"A1048576\" s=\"1\"/></row>"
                      "</sheetData></worksheet>";
  const Sheet sheet = Reader(zip(parts, "far.xlsx")).read_sheet("Second");
  // The dimension is not taken at its word; the far cell counts, its empty rows cost nothing.
  EXPECT_EQ(sheet.row_count(), 1'048'576u);
  EXPECT_EQ(sheet.column_count(), 2u);
  std::vector<std::size_t> walked;
  // next_row_with_cells(r) gives the first row at or after r that holds cells, or a value at or
  // past row_count when none is left, which ends the loop. For this sheet the visits are 0, 2 and
  // 1,048,575.
  for (std::size_t row = sheet.next_row_with_cells(0); row < sheet.row_count();
       row = sheet.next_row_with_cells(row + 1)) {
    walked.push_back(row);
  }
  EXPECT_EQ(walked, (std::vector<std::size_t>{0, 2, 1'048'575}));
  // The styled cell in the last row is stored but has kind empty.
  EXPECT_EQ(sheet.cell(1'048'575, 0).kind, CellKind::empty);
  // A default Sheet has no rows and returns 0 for the search.
  EXPECT_EQ(Sheet().next_row_with_cells(0), 0u);
}

TEST_F(ReaderTest, CapsStopBombs)
{
  // 4 MiB of one repeated cell compresses to a few KiB.
  std::string row = "<row>";
  // Each cell is 77 bytes, so a row of 16,000 is 1,232,000 bytes, and five rows make a
  // 6,160,000-byte part. That part holds 80,000 cells and 3,200,000 bytes of cell text.
  const std::string cell =
      "<c t=\"inlineStr\"><is><t>xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</t></is></c>";
  for (int i = 0; i < 16000; ++i) {
    row += cell;
  }
  row += "</row>";
  std::string rows;
  for (int i = 0; i < 5; ++i) {
    rows += row;
  }
  Parts parts = foreign_workbook();
  parts[5].second = "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
  const auto path = zip(parts, "bomb.xlsx");

  // Rows without r are numbered 0 to 4, so (4, 15999) is the last cell. This read passes with the
  // default limits.
  EXPECT_EQ(Reader(path).read_sheet("Second").cell(4, 15999).text, std::string(40, 'x'));

  // Each designated initializer sets one cap and leaves the others at their defaults, so only that
  // one cap can trip.
  const auto message = [&](ReaderLimits limits) {
    return error_of([&] { Reader(path, limits).read_sheet("Second"); });
  };
  const std::string prefix = "cannot read workbook '" + path.string() + "': ";
  // 1 << 20 is 1,048,576, well under the 6,160,000-byte part.
  EXPECT_EQ(message({.max_entry_size = 1 << 20}),
            prefix + "part 'other/two.xml' is larger than 1048576 bytes uncompressed");
  EXPECT_EQ(message({.max_total_size = 2 << 20}),
            prefix + "the parts read exceed 2097152 bytes uncompressed");
  // 50,000 is under the 80,000 cells, and 1 << 20 is under the 3,200,000 bytes of text.
  EXPECT_EQ(message({.max_cells = 50000}), prefix + "sheet 'Second': more than 50000 cells");
  EXPECT_EQ(message({.max_sheet_text = 1 << 20}),
            prefix + "sheet 'Second': the cell texts exceed 1048576 bytes");
}

TEST(ParseCellRef, TakesA1ReferencesOnly)
{
  // Results are (row, column), zero-based: C2 gives (1, 2). Dollar signs are accepted, and XFD is
  // (24 × 26 + 6) × 26 + 4 = 16,384, which is column index 16,383.
  EXPECT_EQ(parse_cell_ref("A1"), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_EQ(parse_cell_ref("C2"), (std::pair<std::size_t, std::size_t>{1, 2}));
  EXPECT_EQ(parse_cell_ref("AB12"), (std::pair<std::size_t, std::size_t>{11, 27}));
  EXPECT_EQ(parse_cell_ref("$XFD$1048576"), (std::pair<std::size_t, std::size_t>{1048575, 16383}));
  // Each of these inputs, including the empty string, must throw with the input quoted in the
  // message.
  for (const char* bad : {"", "A", "12", "A0", "A01", "1A", "ABCD1", "A1B", "A-1", "A12345678"}) {
    EXPECT_THROW_MESSAGE(parse_cell_ref(bad), Error,
                         "'" + std::string(bad) + "' is not a cell reference")
        << bad;
  }
}

} // namespace
} // namespace tarnwick::xlsx
