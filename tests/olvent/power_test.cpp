/*
 * Tests of the power-pin step, which turns each test instance's pin-level sheet into one workbook
 * column per power pin. Each test writes tab-separated level sheets into the device folder and
 * registers instances whose records name them. It then drives the step through
 * OlventAccess::power_process_and_get_count and checks the returned count, the job-wide
 * power_list, each instance's clamp map and the cells of the closed check workbook. Sheets and the
 * order path must be in place before process runs, because the step reads both from disk.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tarnwick/olvent/evaluate.hpp"
#include "tarnwick/text/error.hpp"

#include "pattern_support.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/throws.hpp"

namespace {

using namespace tarnwick::olvent::test;
using tarnwick::olvent::OlventAccess;
using Strings = std::vector<std::string>;
using Clamps = std::vector<std::pair<std::string, std::optional<double>>>;

class PowerColumns : public ColumnsTest
{
protected:
  // The context "CTX" and this DC table make "=_VDD" evaluate to 1.8 for records that use category
  // "::PWR" and selector "Min".
  void SetUp() override
  {
    ColumnsTest::SetUp();
    engine->context_env = "CTX";
    engine->spec_version = "2.0"; // the DC table's own version is the one that counts
    engine->dc_spec_version = "3.0";
    engine->dc_spec_dict =
        spec_table({{"VDD", {{"SELECTORS MIN", "TYP"}, {"CTX::PWR TYP", "1.8"}}}});
  }

  // A pin-level sheet of (pin, parameter, value) rows.
  void write_levels(const std::string& name, const std::vector<Strings>& rows)
  {
    // Three header lines come first; in each row the pin lands in cell 1, the parameter in cell 3
    // and the value in cell 4.
    std::string text = "DTLevelSheet\nh\nh\n";
    for (const auto& row : rows)
      text += "\t" + row[0] + "\t\t" + row[1] + "\t" + row[2] + "\t\n";
    write_file(device + "/" + name + ".txt", text);
  }
  // A record with an empty category writes no level: in the first test, G3 (A's second record)
  // stays empty, and instance C, built only from such records, gets an empty clamp map.
  static tarnwick::kenmoor::InstanceContent record(const std::string& pin_level,
                                                   const std::string& category = "::PWR")
  {
    tarnwick::kenmoor::InstanceContent content;
    content.dc_category = category;
    content.dc_selector = "Min";
    content.pin_level = pin_level;
    return content;
  }
  // The flow-table index picks the first output row as index + 2, and each further record of the
  // instance takes the next row; for example, index 0 with three records fills rows 2, 3 and 4.
  // The return value is the size of the job-wide power_list, or 0 when the instance is unknown.
  int process(const std::string& name, int flow_table_index)
  {
    return OlventAccess::power_process_and_get_count(*engine, device, flow_row(name),
                                                     flow_table_index);
  }
  // at() throws for an instance that was never processed; the pairs keep the map's own iteration
  // order, which the power-order test expects to follow the order workbook.
  Clamps clamps(const std::string& name) const
  {
    const auto& map = engine->power_pin_clamp_dict.at(name);
    return Clamps(map.begin(), map.end());
  }
  // Row 0 is written too; the tests treat it as a header that lists no pin. Setting
  // power_order_path affects every later process call.
  void write_power_order(const std::string& name, const std::vector<Strings>& rows)
  {
    tarnwick::xlsx::Workbook order(dir() / name);
    auto& sheet = order.add_worksheet("Order");
    for (std::size_t r = 0; r < rows.size(); ++r)
      sheet.write_row(static_cast<tarnwick::xlsx::Row>(r), 0, rows[r]);
    order.close();
    engine->power_order_path = (dir() / name).string();
  }
};

// Parameter names match without regard to case, and "Vmain" counts as a level like "VPS". Values
// round to five decimals: 1.8*1.1 = 1.98, 0.1234567 becomes 0.12346, 1/3 becomes 0.33333 and
// 0.000006 becomes 1e-05.
TEST_F(PowerColumns, WritesRoundedLevelsUnderOneColumnPerPinForTheWholeJob)
{
  write_levels("Levels A", {{"VDDA", "Vmain", "=_VDD*1.1"},
                            {"VDDB", "VPS", "0.000004"},
                            {"VDDC", "vmain", "-0.000004"},
                            {"VDDD", "VPS", "0.000006"},
                            {"VDDE", "VPS", "12"},
                            {"VDDA", "IFoldLevel", "=_VDD/2"},
                            {"VDDB", "IFOLDLEVEL", "0.1234567"},
                            {"VDDC", "IFOLDLEVEL", "0"},
                            {"VDDD", "IFOLDLEVEL", "0"},
                            {"VDDE", "IFOLDLEVEL", "1/3"}});
  write_levels("Levels B", {{"VDDB", "VPS", "1"},
                            {"VDDX", "VPS", "2"},
                            {"VDDB", "IFOLDLEVEL", "1"},
                            {"VDDX", "IFOLDLEVEL", "2"}});
  add_instance("A", {record("Levels A"), record("Levels A", ""), record("Levels A")});
  add_instance("B", {record("Levels B")});
  add_instance("C", {record("Levels B", ""), record("Levels B", "")});
  EXPECT_EQ(process("A", 0), 5);
  // B's sheet adds only VDDX, yet the count is 6 because it counts the whole job's list.
  EXPECT_EQ(process("B", 3), 6);
  EXPECT_EQ(process("C", 4), 6);
  // Pins keep their first-seen order across instances, and columns start at G, so VDDA is in G,
  // VDDE in K and VDDX in L.
  EXPECT_EQ(engine->power_list, Strings({"VDDA", "VDDB", "VDDC", "VDDD", "VDDE", "VDDX"}));
  EXPECT_EQ(
      clamps("A"),
      Clamps({{"VDDA", 0.9}, {"VDDB", 0.12346}, {"VDDC", 0}, {"VDDD", 0}, {"VDDE", 0.33333}}));
  EXPECT_TRUE(engine->power_pin_clamp_dict.at("C").empty());

  // The same instance again, with its sheet and the DC table changed: its clamp map holds this
  // row's pins only, computed anew.
  write_levels("Levels A", {{"VDDA", "VPS", "=_VDD*1.1"}, {"VDDA", "IFOLDLEVEL", "0.5"}});
  // With VDD now 2.5, index 6 puts 2.5*1.1 = 2.75 in G8.
  engine->dc_spec_dict = spec_table({{"VDD", {{"SELECTORS MIN", "TYP"}, {"CTX::PWR TYP", "2.5"}}}});
  EXPECT_EQ(process("A", 6), 6);
  EXPECT_EQ(clamps("A"), Clamps({{"VDDA", 0.5}}));

  WorkbookDump sheet = close_and_dump();
  EXPECT_EQ(Strings({sheet.text("G1"), sheet.text("K1"), sheet.text("L1"), sheet.width("G")}),
            Strings({"VDDA", "VDDE", "VDDX", "16"}));
  EXPECT_EQ(Strings({sheet.text("G2"), sheet.text("H2"), sheet.text("I2"), sheet.text("J2"),
                     sheet.text("K2"), sheet.cell("G3").kind, sheet.text("G4")}),
            Strings({"1.98", "0.0", "-0.0", "1e-05", "12.0", "", "1.98"}));
  // The two levels that round to zero from non-zero inputs carry fill FFAA33; 1.98 and 1e-05 carry
  // none.
  EXPECT_EQ(Strings({sheet.cell("G2").fill, sheet.cell("H2").fill, sheet.cell("I2").fill,
                     sheet.cell("J2").fill}),
            Strings({"-", "FFAA33", "FFAA33", "-"}));
  EXPECT_EQ(Strings({sheet.text("H5"), sheet.text("L5"), sheet.text("G8")}),
            Strings({"1.0", "2.0", "2.75"}));
}

// "::PWR" becomes "CTX::PWR" (1.8 in G2), while "A::PWR" is looked up as given (2.0 in G3). Once
// the context is cleared, "::PWR" is looked up as given too (3.0 in G4).
TEST_F(PowerColumns, TheContextGoesOnlyBeforeACategoryThatBeginsWithTwoColons)
{
  engine->dc_spec_dict = spec_table({{"VDD",
                                      {{"SELECTORS MIN", "TYP"},
                                       {"CTX::PWR TYP", "1.8"},
                                       {"A::PWR TYP", "2"},
                                       {"::PWR TYP", "3"}}}});
  write_levels("Levels", {{"VDDA", "VPS", "=_VDD"}, {"VDDA", "IFOLDLEVEL", "1"}});
  add_instance("A", {record("Levels"), record("Levels", "A::PWR")});
  EXPECT_EQ(process("A", 0), 1);
  engine->context_env.clear();
  add_instance("B", {record("Levels")});
  EXPECT_EQ(process("B", 2), 1);
  WorkbookDump sheet = close_and_dump();
  EXPECT_EQ(Strings({sheet.text("G2"), sheet.text("G3"), sheet.text("G4")}),
            Strings({"1.8", "2.0", "3.0"}));
}

TEST_F(PowerColumns, PowerOrderWorkbookChoosesOrdersAndRenamesThePins)
{
  write_levels("Levels", {{"VDDA", "VPS", "1"},
                          {"VDDB", "VPS", "2"},
                          {"VDDC", "VPS", "3"},
                          {"VDDE", "VPS", "4"},
                          {"VDDA", "IFOLDLEVEL", "1"},
                          {"VDDB", "IFOLDLEVEL", "2"},
                          {"VDDC", "IFOLDLEVEL", "3"}});
  // The first row is a header, so VDDE gets no column. VDDB and VDDC share the alias CORE, VDDA
  // keeps its own name when its alias is empty, and VX is not in the level sheet.
  write_power_order(
      "order.xlsx",
      {{"VDDE", "Header"}, {"VDDB", "CORE"}, {"VDDA", ""}, {"VX", ""}, {"VDDC", "CORE"}});
  add_instance("A", {record("Levels"), record("Levels")});
  EXPECT_EQ(process("A", 0), 2);
  // CORE shows 3.0, which is VDDC's level rather than VDDB's 2, while the clamps stay keyed by the
  // original pin names in order-workbook order.
  EXPECT_EQ(engine->power_list, Strings({"CORE", "VDDA"}));
  EXPECT_EQ(clamps("A"), Clamps({{"VDDB", 2}, {"VDDA", 1}, {"VDDC", 3}}));
  Strings missing = {"Cannot find power pin name in pin level file!", "Power pin name is: VX"};
  EXPECT_EQ(log, missing); // once, not once per record

  // Lower-case names find no pin; a sheet of one column lists none.
  log.clear();
  write_power_order("lower.xlsx", {{"Pin", "Alias"}, {"vdda", ""}});
  add_instance("B", {record("Levels")});
  EXPECT_EQ(process("B", 2), 2);
  EXPECT_EQ(log,
            Strings({"Cannot find power pin name in pin level file!", "Power pin name is: vdda"}));
  log.clear();
  // A sheet of one column gives no names, so no error is logged, and row 5 (index 3) stays empty
  // like row 4.
  write_power_order("narrow.xlsx", {{"Pin"}, {"VDDA"}, {"VDDB"}});
  EXPECT_EQ(process("B", 3), 2);
  EXPECT_TRUE(log.empty());

  WorkbookDump sheet = close_and_dump();
  EXPECT_EQ(Strings({sheet.text("G1"), sheet.text("H1"), sheet.text("G2"), sheet.text("H2"),
                     sheet.text("G3")}),
            Strings({"CORE", "VDDA", "3.0", "1.0", "3.0"}));
  EXPECT_EQ(Strings({sheet.cell("G4").kind, sheet.cell("G5").kind, sheet.cell("I1").kind}),
            Strings({"", "", ""}));
}

// When an evaluation throws, what was written before the throw stays written: VDDA's level in G2,
// both pins in power_list and MAX_DSP_CNT, and VDDA's clamp.
TEST_F(PowerColumns, AFailedRowKeepsWhatItWroteAndWidensThePatternOffset)
{
  write_levels("Levels", {{"VDDA", "VPS", "1"},
                          {"VDDB", "VPS", "1/(1-1)"},
                          {"VDDA", "IFOLDLEVEL", "1"},
                          {"VDDB", "IFOLDLEVEL", "1"}});
  add_instance("A", {record("Levels")});
  EXPECT_THROW_MESSAGE(process("A", 0), tarnwick::olvent::EvaluationError,
                       "Division by zero at position 2 ('/') in expression: 1/(1-1)");
  EXPECT_EQ(engine->power_list, Strings({"VDDA", "VDDB"}));
  EXPECT_EQ(engine->MAX_DSP_CNT, 2);
  EXPECT_EQ(clamps("A"), Clamps({{"VDDA", 1}}));

  // A clamp that cannot be computed leaves its level written and no clamp value.
  write_levels("Bad clamp", {{"VDDA", "VPS", "2"}, {"VDDA", "IFOLDLEVEL", "2/0"}});
  add_instance("BC", {record("Bad clamp")});
  // Index 5 writes row 7, so G7 holds the level 2.0 even though the clamp failed.
  EXPECT_THROW_MESSAGE(process("BC", 5), tarnwick::olvent::EvaluationError,
                       "Division by zero at position 2 ('/') in expression: 2/0");
  EXPECT_TRUE(engine->power_pin_clamp_dict.at("BC").empty());

  // A pin-level name that would leave the device folder opens no file.
  write_file(dir() / "Outside.txt", "DTLevelSheet\nh\nh\n\tVDDO\t\tVPS\t1\t\n");
  // The name "../Outside" is rejected before any file is opened, even though Outside.txt exists
  // one folder up.
  add_instance("OUT", {record("../Outside")});
  try {
    process("OUT", 1);
    ADD_FAILURE() << "no error";
  } catch (const tarnwick::Error& e) {
    EXPECT_STREQ(e.what(), "Test instance OUT, its \"Pin Levels\" cell: the sheet name "
                           "'../Outside' holds \"/\" or \"\\\", which no sheet name can hold: no "
                           "file is opened for it");
  }
  add_instance("GONE", {record("Absent")});
  EXPECT_THROW_MESSAGE(process("GONE", 2), tarnwick::FileNotFoundError,
                       "No such file or directory: '" + device + "/Absent.txt" + "'");
  // A missing power-order workbook fails the call even for an instance that was processed before.
  engine->power_order_path = (dir() / "absent.xlsx").string();
  EXPECT_THROW_MESSAGE(process("A", 3), tarnwick::FileNotFoundError,
                       "No such file or directory: '" + (dir() / "absent.xlsx").string() + "'");

  // Standard output (descriptor 1) is captured so that the info line can be checked both there and
  // in the log.
  tarnwick::test::CapturedFd printed(1);
  EXPECT_EQ(process("NOPE", 4), 0);
  EXPECT_EQ(printed.text(), "Info: cannot found NOPE in Test Instance, please check.\n");
  EXPECT_EQ(log, Strings({"Info: cannot found NOPE in Test Instance, please check."}));
  EXPECT_FALSE(engine->power_pin_clamp_dict.contains("NOPE"));
  WorkbookDump sheet = close_and_dump();
  EXPECT_EQ(Strings({sheet.text("G2"), sheet.text("G7")}), Strings({"1.0", "2.0"}));
}

} // namespace
