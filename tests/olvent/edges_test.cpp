// The device check at the edges of real layouts and on hostile input: a level without its clamp
// row, a power-order workbook with a far cell, and input kept inside its folders.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tarnwick/olvent/columns.hpp"
#include "tarnwick/xlsx/writer.hpp"

#include "run_device.hpp"

namespace {

using namespace tarnwick::olvent::test;
using tarnwick::olvent::OlventAccess;
using testing::ElementsAre;

// Fixture for devices built sheet by sheet through EngineRun's helpers; each test fills the device
// folder, loads it and runs jobs in process or through the command line.
class Edges : public EngineRun
{
protected:
  // The jobs `jobs`, each on the flow "Main Flow" of three test rows whose instances read the
  // pin-level sheet "Levels": VDD1 with a level and no clamp row, VDD2 with both.
  void power_device(const std::vector<std::string>& jobs)
  {
    // One Job List row per name, all naming the same sheets, so every job meets the same pins and
    // a per-job warning appears once for each name passed.
    std::vector<Job> rows;
    for (const auto& job : jobs)
      rows.push_back({job, "Test Instances", "Main Flow", "AC Specs", "DC Specs", "Pattern Sets"});
    sheet("Job List", job_list(rows));
    sheet("Main Flow", flow_table({flow_row("Test", "t1", "1", "1", "1", "Pass"),
                                   flow_row("Test", "t2", "2", "1", "1", "Pass"),
                                   flow_row("Test", "t3", "3", "1", "1", "Pass")}));
    sheet("Test Instances", test_instances({{"t1", "Dc", "Typ", "", "", "", "Levels"},
                                            {"t2", "Dc", "Typ", "", "", "", "Levels"},
                                            {"t3", "Dc", "Typ", "", "", "", "Levels"}}));
    // vdd1 gets only a VMain row and vdd2 also an IFoldLevel row; the missing clamp row of vdd1 is
    // the edge under test, and the pins show upper-cased (VDD1, VDD2) in the output.
    sheet("Levels", pin_levels({{{"vdd1", "VMain", "=0.3"},
                                 {"vdd2", "VMain", "=1.2"},
                                 {"vdd2", "IFoldLevel", "=0.5"}}}));
    sheet("Pattern Sets", pattern_sets({{"ps_a", "a.PAT"}}));
    sheet("DC Specs", spec_sheet("DCSpecSheet", "2.0", "Dc", {{{"vdd", "Typ", "1.2"}}}));
    sheet("AC Specs", spec_sheet("ACSpecSheet", "2.0", "Ac", {{{"per", "Typ", "=10*ns"}}}));
    sheet("Global Specs", global_specs({{"g_one", "1"}}));
  }

  // Replaces only the first occurrence; `from` must occur in `text`, since a npos position makes
  // std::string::replace throw std::out_of_range.
  static std::string text_replaced(std::string text, const std::string& from, const std::string& to)
  {
    return text.replace(text.find(from), from.size(), to);
  }

  // Keeps the log lines that begin with `start`, in log order, so a test can count one kind of
  // message regardless of what surrounds it.
  std::vector<std::string> lines_like(const std::string& start) const
  {
    std::vector<std::string> found;
    std::copy_if(log.begin(), log.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.starts_with(start); });
    return found;
  }
};

TEST_F(Edges, APinWithALevelButNoClampRowKeepsItsLevelAndIsReportedOncePerJob)
{
  power_device({"J1", "J2"});
  load();
  std::vector<std::string> paths = run({"J1", "J2"});
  ASSERT_EQ(paths.size(), 1u);
  const std::string warning = "Warning: the power pin VDD1 has no clamp row (IFoldLevel) in the "
                              "pin-level sheet Levels; its level is shown and its clamp left empty";
  // Two identical lines: the warning repeats for J1 and J2 rather than being deduplicated across
  // the run.
  EXPECT_EQ(lines_like("Warning: the power pin"), Cells({warning, warning}));
  // A missing clamp row is only a warning, so no power-process error is raised for it.
  EXPECT_TRUE(lines_like("Error found in power process:").empty());

  WorkbookDump dump = dump_workbook(paths[0], dir());
  // Rows 2 and 4 of the J2 sheet are test rows; both keep the level formulas "=0.3" and "=1.2"
  // evaluated to plain numbers.
  EXPECT_EQ(dump.texts({"J2!G1", "J2!H1", "J2!G2", "J2!H2", "J2!G4", "J2!H4"}),
            Cells({"VDD1", "VDD2", "0.3", "1.2", "0.3", "1.2"}));
  // VDD1 has its column in the clamp sheet, its cells empty.
  EXPECT_THAT(dump.sheet_cells("PowerPinClampCheck"),
              ElementsAre("A1=Test Instance", "B1=VDD1", "C1=VDD2", "A2=T1", "C2=0.5", "A3=T2",
                          "C3=0.5", "A4=T3", "C4=0.5"));
}

TEST_F(Edges, APowerOrderWithAFarFormattedCellCostsWhatItHolds)
{
  power_device({"J1", "J2"});
  // Built here: pins in rows 1 to 4 (a blank row among them), then one formatted empty cell in
  // the sheet's last row, 1,048,576.
  const fs::path order = dir() / "far order.xlsx";
  {
    tarnwick::xlsx::Workbook book(order);
    auto& sheet = book.add_worksheet("Order");
    sheet.write_row(0, 0, std::vector<std::string>{"Power Pin", "Alias"});
    sheet.write_row(1, 0, std::vector<std::string>{"VDD2", "CORE"});
    // VGONE has no row in the Levels sheet, so it draws the "Cannot find power pin" pair; the
    // skipped row index 3 stays blank and draws nothing.
    sheet.write_row(2, 0, std::vector<std::string>{"VGONE", ""});
    sheet.write_row(4, 0, std::vector<std::string>{"VDD1", ""});
    // Zero-based row 1,048,575 is the sheet's last row, so the used range spans 1,048,576 rows
    // although only five hold content.
    sheet.write_blank(1'048'575, 0, book.add_format({.bg_color = 0xFFFF00}));
    book.close();
  }
  {
    tarnwick::xlsx::Reader reader(order);
    // Confirms the reader really sees the far row before the engine is handed the workbook.
    ASSERT_EQ(reader.read_sheet(std::size_t{0}).row_count(), 1'048'576u);
  }
  load("", order.string());
  std::vector<std::string> paths = run({"J1", "J2"});
  ASSERT_EQ(paths.size(), 1u);

  // Read once for the run; the pin it lacks is reported once per job, blank rows give none.
  EXPECT_EQ(OlventAccess::column_cache(*engine).power_order_reads, 1u);
  const Cells missing = {"Cannot find power pin name in pin level file!",
                         "Power pin name is: VGONE"};
  const std::string unclamped = "Warning: the power pin VDD1 has no clamp row (IFoldLevel) in "
                                "the pin-level sheet Levels; its level is shown and its clamp "
                                "left empty";
  EXPECT_EQ(log_from("Parse Job: J1", 10),
            Cells({"Parse Job: J1", "Lomerick: Main Flow", missing[0], missing[1], unclamped,
                   "Parse Job: J2", "Lomerick: Main Flow", missing[0], missing[1], unclamped}));

  WorkbookDump dump = dump_workbook(paths[0], dir());
  // The order workbook decides the columns: VDD2 first under its alias CORE, then VDD1; VGONE gets
  // no column.
  EXPECT_EQ(dump.texts({"J1!G1", "J1!H1", "J1!G4", "J1!H4"}),
            Cells({"CORE", "VDD1", "1.2", "0.3"}));
  EXPECT_EQ(dump.cell("J1!I1").kind, "");

  // A second run reads it again, once.
  run({"J1"});
  EXPECT_EQ(OlventAccess::column_cache(*engine).power_order_reads, 2u);

  // Rows the host read before serve the next run: the workbook is not opened again.
  engine->use_power_order(order.string(),
                          tarnwick::olvent::Olvent::read_power_order(order.string()));
  fs::remove(order);
  paths = run({"J1"});
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(dump_workbook(paths[0], dir()).texts({"J1!G1", "J1!H1", "J1!G4"}),
            Cells({"CORE", "VDD1", "1.2"}));
}

TEST_F(Edges, ASheetNameThatLeavesTheDeviceFolderIsRefusedWithOneLine)
{
  power_device({"OK"});
  // The flow and the instances an outside name would open.
  fs::path outside = make_dir("outside");
  write_file(outside / "flow.txt", read_file(device / "Main Flow.txt"));
  write_file(outside / "Test Instances.txt", read_file(device / "Test Instances.txt"));
  std::string jobs = read_file(device / "Job List.txt");
  // The OK row's tab-separated cells; `rows` runs from that row to the end of the file and is
  // appended twice with the name cells replaced, giving the ABS and UP rows that the messages
  // place at rows 5 and 6.
  const std::string ok_row = "\tOK\tPinMap\tTest Instances\tMain Flow\t";
  const std::string abs_row =
      "\tABS\tPinMap\t" + (outside / "Test Instances").string() + "\tMain Flow\t";
  const std::string up_row = "\tUP\tPinMap\tTest Instances\t../outside/flow\t";
  std::string rows = jobs.substr(jobs.find(ok_row));
  jobs += text_replaced(rows, ok_row, abs_row) + text_replaced(rows, ok_row, up_row);
  write_file(device / "Job List.txt", jobs);
  const std::string list = (device / "Job List.txt").string();
  const std::string reason =
      "holds \"/\" or \"\\\", which no sheet name can hold: no file is opened for it";

  // Through the command line the refused name ends the run with status 3 and the message on
  // standard error.
  Command abs = run_olvent({"-q", "-o", out.string(), "-j", "ABS", device.string()}, dir());
  EXPECT_EQ(abs.status, 3);
  const std::string abs_line = list + ", row 5, cell 3 (Test Instances): the sheet name '"
                               + (outside / "Test Instances").string() + "' " + reason;
  EXPECT_NE(abs.err.find("An exception occurred!Please check!!!\n" + abs_line + "\n"),
            std::string::npos)
      << abs.err;

  // In process the same refusal is logged as two lines; no "Lomerick:" line shows the flow was
  // never opened.
  load();
  run({"UP"});
  EXPECT_EQ(
      log_from("An exception occurred!Please check!!!", 2),
      Cells({"An exception occurred!Please check!!!",
             list + ", row 6, cell 4 (Flow Table): the sheet name '../outside/flow' " + reason}));
  EXPECT_EQ(lines_like("Lomerick:"), Cells{});
}

TEST_F(Edges, MessagesQuoteAtMost200CharactersOfANameAndEscapeItsControlBytes)
{
  // Built with an explicit length of 4, since a literal alone would stop at the NUL byte.
  const std::string nul_job("FT\0X", 4);
  // 5 << 20 is 5,242,880 'J' characters, far past the 31-character worksheet name limit.
  const std::string long_job(5 << 20, 'J');
  power_device({nul_job, long_job});
  load();
  ASSERT_EQ(engine->get_job_list()->size(), 2u);
  run({nul_job});
  EXPECT_EQ(log_from("An exception occurred!Please check!!!", 2).at(1),
            "cannot add worksheet 'FT\\x00X' to workbook '" + engine->partial_check_workbook()
                + "': a worksheet name must not be empty or hold a NUL character.");
  log.clear();
  run({long_job});
  // The message quotes the first 200 characters and appends "...".
  const std::string shown = std::string(200, 'J') + "...";
  EXPECT_EQ(log_from("An exception occurred!Please check!!!", 2).at(1),
            "cannot add worksheet '" + shown + "' to workbook '" + engine->partial_check_workbook()
                + "': Worksheet name exceeds Excel's limit of 31 characters.");
  // Each log line stays under 1,000 characters, so the 5 MiB name is never echoed whole.
  for (const auto& line : log)
    EXPECT_LT(line.size(), 1000u);
}

} // namespace
