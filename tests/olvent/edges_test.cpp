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

class Edges : public EngineRun
{
protected:
  // The jobs `jobs`, each on the flow "Main Flow" of three test rows whose instances read the
  // pin-level sheet "Levels": VDD1 with a level and no clamp row, VDD2 with both.
  void power_device(const std::vector<std::string>& jobs)
  {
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
    sheet("Levels", pin_levels({{{"vdd1", "VMain", "=0.3"},
                                 {"vdd2", "VMain", "=1.2"},
                                 {"vdd2", "IFoldLevel", "=0.5"}}}));
    sheet("Pattern Sets", pattern_sets({{"ps_a", "a.PAT"}}));
    sheet("DC Specs", spec_sheet("DCSpecSheet", "2.0", "Dc", {{{"vdd", "Typ", "1.2"}}}));
    sheet("AC Specs", spec_sheet("ACSpecSheet", "2.0", "Ac", {{{"per", "Typ", "=10*ns"}}}));
    sheet("Global Specs", global_specs({{"g_one", "1"}}));
  }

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
  EXPECT_EQ(lines_like("Warning: the power pin"), Cells({warning, warning}));
  EXPECT_TRUE(lines_like("Error found in power process:").empty());

  WorkbookDump dump = dump_workbook(paths[0], dir());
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
    sheet.write_row(2, 0, std::vector<std::string>{"VGONE", ""});
    sheet.write_row(4, 0, std::vector<std::string>{"VDD1", ""});
    sheet.write_blank(1'048'575, 0, book.add_format({.bg_color = 0xFFFF00}));
    book.close();
  }
  {
    tarnwick::xlsx::Reader reader(order);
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
  EXPECT_EQ(dump.texts({"J1!G1", "J1!H1", "J1!G4", "J1!H4"}),
            Cells({"CORE", "VDD1", "1.2", "0.3"}));
  EXPECT_EQ(dump.cell("J1!I1").kind, "");

  // A second run reads it again, once.
  run({"J1"});
  EXPECT_EQ(OlventAccess::column_cache(*engine).power_order_reads, 2u);
}

} // namespace
