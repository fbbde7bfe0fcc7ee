// Layouts at the edges of real test programs: J750 sheets, pattern sets named anywhere, sheets
// that end early or are not named, and a program checked as the other platform.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_device.hpp"

namespace {

using namespace tarnwick::olvent::test;
using testing::ElementsAre;
using testing::HasSubstr;

// A J750 sheet: row 0 "DFF <version>\t<title>", then `rows`, each padded to `width` cells.
std::string dff_sheet(const std::string& version, const std::string& title,
                      const std::vector<Cells>& rows, std::size_t width)
{
  std::string text = sheet_text("x", "x", title, rows, width);
  return "DFF " + version + "\t" + title + text.substr(text.find("\r\n"));
}

// A J750 flow table (bins in cells 11 and 13, the result in cell 14).
std::string dff_flow(const std::vector<Cells>& rows)
{
  std::vector<Cells> all = {{},
                            {},
                            {"", "Label", "Enable", "Job", "Part", "Env", "Opcode", "Parameter",
                             "TName", "TNum", "Pass", "Fail", "Pass", "Fail", "Result"}};
  all.insert(all.end(), rows.begin(), rows.end());
  return dff_sheet("1.1", "Flow Table", all, 28);
}

class LayoutEdges : public EngineRun
{
protected:
  void load_as(const std::string& platform)
  {
    engine->read_device(
        device.string(), "", "", platform, [this](const std::string& line) { log.push_back(line); },
        "Period", "", 0, nullptr);
    log.clear();
  }

  // The J750 program of the tests: one job "J", a template whose set is in Arg0 and one whose
  // set is in Arg8; no spec sheets, no "Global Specs" sheet.
  void j750_program()
  {
    sheet("Job List", job_list({{"J", "Inst", "Flow", "", "", "Sets"}}));
    sheet(
        "Flow",
        dff_flow({at({{6, "Test"}, {7, "erase"}, {9, "100"}, {11, "2"}, {13, "20"}, {14, "Fail"}}),
                  at({{6, "Test"}, {7, "nvm"}, {9, "110"}, {11, "3"}, {13, "30"}, {14, "Fail"}})}));
    Cells headings = {"",          "Test Name",  "Type",     "Name",     "Called As",
                      "Category",  "Selector",   "Category", "Selector", "Time Sets",
                      "Edge Sets", "Pin Levels", "Overlay"};
    for (int arg = 0; arg < 12; ++arg)
      headings.push_back("Arg" + std::to_string(arg));
    headings.push_back("Comment");
    sheet("Inst", dff_sheet("1.3", "Test Instances",
                            {{},
                             at({{2, "Test Procedure"}, {5, "DC Specs"}, {7, "AC Specs"}}),
                             headings,
                             at({{1, "erase"},
                                 {2, "IG-XL Template"},
                                 {3, "Functional_T"},
                                 {13, "erase_all_pset"},
                                 {20, "1"}}),
                             at({{1, "nvm"},
                                 {2, "IG-XL Template"},
                                 {3, "Empty_T"},
                                 {14, "TfsC90InterposeFunc"},
                                 {16, "VtDist"},
                                 {21, "nvm_pset"},
                                 {25, "a comment"}})},
                            27));
    sheet("Sets", dff_sheet("1.1", "Pattern Sets",
                            {{},
                             {"", "Pattern Set", "File/Group Name", "Start Label"},
                             {"", "erase_all_pset", "erase_all.PAT"},
                             {"", "nvm_pset", "nvm.PAT"},
                             {"", "nvm_pset", "subs.PAT"}},
                            7));
  }
};

// A J750 template has no name list: "ArgList" stays empty, "ArgDetails" holds the values up to
// the last one; a set named in Arg8 gives the pattern. A missing "Global Specs" sheet is said
// with the path tried.
TEST_F(LayoutEdges, J750TemplatesShowTheirArgumentsAndSetsOfAnyArgument)
{
  j750_program();
  load_as("J750");
  std::vector<std::string> paths = run({"J"});
  ASSERT_EQ(paths.size(), 1u) << testing::PrintToString(log);
  EXPECT_THAT(log, testing::Contains("Warning: cannot read Global Specs, please check it! (no such "
                                     "sheet: "
                                     + device.string() + "/Global Specs.txt)"));

  WorkbookDump dump = dump_workbook(paths[0], dir());
  EXPECT_EQ(dump.texts({"J!A2", "J!B2", "J!C2", "J!D2", "J!E2", "J!F2"}),
            (std::vector<std::string>{"Test", "ERASE", "100", "2", "20", "Fail"}));
  EXPECT_EQ(dump.texts({"InstParametersCheck!K1", "InstParametersCheck!L1"}),
            (std::vector<std::string>{"ArgList", "ArgDetails"}));
  EXPECT_THAT(
      dump.sheet_cells("InstParametersCheck"),
      testing::IsSupersetOf({"B2=ERASE", "C2=Functional_T", "J2=erase_all.PAT", "L2=erase_all_pset",
                             "S2=1", "B3=NVM", "C3=Empty_T", "J3=nvm.PAT,subs.PAT",
                             "M3=TfsC90InterposeFunc", "O3=VtDist", "T3=nvm_pset"}));
  for (const std::string cell : {"K2", "M2", "R2", "T2", "K3", "L3", "U3"})
    EXPECT_EQ(dump.cell("InstParametersCheck!" + cell).kind, "") << cell;
}

// The J750 program checked as UltraFLEX fails at its flow table, as the reverse mistake fails.
TEST_F(LayoutEdges, AProgramOfTheOtherPlatformFailsNamingThePlatformThatFits)
{
  j750_program();
  for (const auto& [platform, flow, note] :
       {std::tuple{"UltraFLEX", dff_flow({}),
                   "no version mark \"version=(\\S+?):\" for the platform \"UltraFLEX\": the sheet "
                   "is in the J750 layout (\"DFF 1.1\"), run with --platform J750"},
        std::tuple{"J750", flow_table({flow_row("Test", "erase", "100", "2", "20")}),
                   "no version mark \"DFF (\\d+(\\.\\d+)?)\" for the platform \"J750\": the sheet "
                   "is in the UltraFLEX layout (\"version=2.2:\"), run with --platform UltraFLEX "
                   "or UltraFLEXplus"}}) {
    sheet("Flow", flow);
    Command checked = run_olvent(
        {"-q", "--platform", platform, "-o", out.string(), device.string()}, make_dir("scratch"));
    EXPECT_EQ(checked.status, 3) << platform;
    EXPECT_THAT(checked.err, HasSubstr("\n" + device.string() + "/Flow.txt, row 0: " + note + "\n"))
        << checked.err;
  }
}

// An empty "Pattern Sets" cell opens no file; a blank row under the pattern-set header is said.
TEST_F(LayoutEdges, PatternSetSheetsNotReadAreSaid)
{
  sheet("Job List", job_list({{"EMPTY", "Inst", "Flow", "", "", ""},
                              {"BLANK", "Inst", "Flow", "", "", "Sets"},
                              {"COMMAS", "Inst", "Flow", "", "", ",Sets,"}}));
  sheet("Flow", flow_table({flow_row("Test", "f", "1", "1", "1")}));
  sheet("Inst", test_instances({{"f", "", "", "", "", "", "", "Patterns", {"ps_f"}}}));
  // One generator writes a blank line between the header and the rows.
  sheet("Sets", sheet_text("PatternSetSheet", "2.5", "Pattern Sets",
                           {{},
                            {"", "Pattern Set", "TD Group", "Time Domain", "Enable",
                             "File/Group Name", "Burst"},
                            {},
                            {"", "ps_f", "", "", "", "f.PAT", "Yes"},
                            {"", "ps_f", "", "", "", "g.PAT", "Yes"},
                            {}},
                           8));
  sheet("Global Specs", global_specs({}));
  load();
  ASSERT_EQ(run({"EMPTY", "BLANK", "COMMAS"}).size(), 1u);
  const std::string sets = device.string() + "/Sets.txt";
  EXPECT_THAT(log_from("Parse Job: EMPTY", 5),
              ElementsAre("Parse Job: EMPTY", "Lomerick: Flow",
                          "Warning: the job EMPTY names no pattern-set sheet (its \"Pattern Sets\" "
                          "cell is empty); its test instances are searched for pattern file names",
                          testing::StartsWith("Warning: the job EMPTY names no DC spec sheet"),
                          testing::StartsWith("Warning: the job EMPTY names no AC spec sheet")));
  EXPECT_THAT(log_from("Parse Job: BLANK", 3),
              ElementsAre("Parse Job: BLANK", "Lomerick: Flow",
                          "Warning: the pattern-set sheet " + sets
                              + " ends at its blank row 3: 2 rows below it were not read"));
  EXPECT_THAT(log_from("Parse Job: COMMAS", 3),
              ElementsAre("Parse Job: COMMAS", "Lomerick: Flow",
                          "Warning: the \"Pattern Sets\" cell of the job COMMAS holds an empty "
                          "sheet name between its commas; it is passed over"));
  EXPECT_THAT(log, testing::Not(testing::Contains(HasSubstr("cannot read PatternSet"))));
  EXPECT_EQ(engine->test_instance_dict->at("F").at(0).pattern, "");

  // A job with an empty cell between two jobs of one sheet: the second reads the sheet again,
  // its sets are not those of the empty table.
  sheet("Job List", job_list({{"GOOD", "Inst", "Flow", "", "", "Good"},
                              {"EMPTY", "Inst", "Flow", "", "", " "},
                              {"AGAIN", "Inst", "Flow", "", "", "Good"}}));
  sheet("Good", pattern_sets({{"ps_f", "f.PAT"}}));
  load();
  ASSERT_EQ(run({"GOOD", "EMPTY"}).size(), 1u);
  EXPECT_EQ(engine->test_instance_dict->at("F").at(0).pattern, "");
  ASSERT_EQ(run({"AGAIN"}).size(), 1u);
  EXPECT_EQ(engine->test_instance_dict->at("F").at(0).pattern, "f.PAT");
}

} // namespace
