/*
 * Tests for Habron, the job-list reader: each test feeds sheet text or a file with four header
 * rows to parse or read_job_list, then checks the records in the table from
 * get_test_job_list_info. The table is held through a shared pointer, so tests read it after later
 * parses and after the reader and its file are gone. Short rows, missing files, folders and sheet
 * names holding a slash or backslash are checked by their warnings, messages or refusal texts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tarnwick/habron/habron.hpp"
#include "tarnwick/text/error.hpp"

#include "tests/support/capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/throws.hpp"

namespace fs = std::filesystem;
using tarnwick::habron::Habron;
using Items = std::vector<std::string>;

namespace {

// Rows 0 to 3, which parse skips; data cells then sit at 1 job name, 3 test instances, 4 flow
// table, 5 AC spec, 6 DC spec and 7 pattern set, after the empty cell 0.
const std::string k_header =
    "DTJobListSheet,version=2.5:platform=Jaguar\tJob List\n\n"
    "\t\tSheet Parameters\t\n"
    "\tJob Name\tPin Map\tTest Instances\tFlow Table\tAC Specs\tDC Specs\n";

} // namespace

TEST(Habron, RowCellsGoToTheirKeysAsWritten)
{
  Habron reader;
  reader.parse(k_header
               + "\tJOB1\tpins\tTS_A, TS_B\tFlow Main\tAC1\tDC1\tPS1,PS2\n"
                 "\tjob1\tp\tI2\tF2\tA\tD\tP\tGlobal X\ty\n"
                 "\tJOB1\tp\tI3\tF3\tA\tD\tP\n");
  const auto table = reader.get_test_job_list_info();
  // "JOB1" and "job1" are distinct names, and the third row reuses "JOB1", so three rows give two
  // entries.
  ASSERT_EQ(table->size(), 2u);
  // A repeated name keeps its first place and takes the later row; names keep their case.
  EXPECT_EQ(table->begin()->first, "JOB1");
  EXPECT_EQ(table->at("JOB1").flow_table, "F3");
  // The expected text is "Global Specs" even though this row's cell 8 holds "Global X".
  EXPECT_EQ(table->at("job1").global_spec, "Global Specs");
  EXPECT_EQ(table->at("job1").pattern_set, Items{"P"});

  // The pointer taken before this parse is expected to show its row, so a later parse changes the
  // table the earlier pointer shares.
  reader.parse(k_header + "\tJOB1\tpins\tTS_A, TS_B\tFlow Main\tAC1\tDC1\tPS1,PS2\n");
  // Test instances are split at commas without trimming, giving ' TS_B', and the last cell keeps
  // its LF, giving 'PS2\n'.
  EXPECT_EQ(printed(table->at("JOB1")),
            "{'TestInstanceList': ['TS_A', ' TS_B'], 'Flow Table': 'Flow Main', 'DC Spec': 'DC1', "
            "'AC Spec': 'AC1', 'PatternSet': ['PS1', 'PS2\\n'], 'Global Spec': 'Global Specs'}");
}

TEST(Habron, ShortAndUnnamedRows)
{
  Habron reader;
  tarnwick::test::CapturedFd printed(1);
  // Header rows are never read, whatever they hold.
  reader.parse("\tA\tp\tI\tF\tA\tD\tP\n\n\n\n");
  // The blank row and the four-cell JOB1 row each print a warning and are dropped; the row with an
  // empty name is dropped silently; the JOB3 row has no line end.
  reader.parse(
      k_header
      + "\n\tJOB1\tp\tI1\n\t\tp\tI1\tF1\tA\tD\tP\n\tJOB2\tp\tI2\tF2\n\tJOB3\tp\tI\tF\tAC\tDC");
  EXPECT_EQ(printed.text(), "Warning: No flow table found in this line: \n\n"
                            "Warning: No flow table found in this line: \tJOB1\tp\tI1\n\n");
  const auto table = reader.get_test_job_list_info();
  ASSERT_EQ(table->size(), 2u);
  // Rows of five to seven cells count their missing cells as empty texts.
  const auto& five = table->at("JOB2");
  // JOB2 has five cells, so the flow table is its last cell and keeps the LF.
  EXPECT_EQ(five.flow_table, "F2\n");
  EXPECT_EQ(five.ac_spec, "");
  EXPECT_EQ(five.dc_spec, "");
  EXPECT_EQ(five.pattern_set, Items{""});
  EXPECT_EQ(table->at("JOB3").dc_spec, "DC");
  EXPECT_EQ(table->at("JOB3").pattern_set, Items{""});
}

TEST(Habron, ACellThatCannotNameASheetRefusesItsJob)
{
  Habron reader;
  reader.parse(k_header
                   + "\tOK\tp\tI\tF\tA\tD\tP\n"
                     "\tUP\tp\tI\t../../outside/flow\tA\tD\tP\n"
                     "\tABS\tp\tI,/abs/x\tF\tA\tD\tP,..\\q\n",
               "Job List.txt");
  const auto table = reader.get_test_job_list_info();
  const std::string reason = "\" or \"\\\", which no sheet name can hold: no file is opened for it";
  EXPECT_EQ(table->at("OK").refused, "");
  // Rows count from 0 over the header rows, making UP row 5; cells count from the empty cell 0,
  // making the flow table cell 4.
  EXPECT_EQ(table->at("UP").refused, "Job List.txt, row 5, cell 4 (Flow Table): the sheet name "
                                     "'../../outside/flow' holds \"/"
                                         + reason);
  // The first cell refused, items of a list cell one by one.
  EXPECT_EQ(table->at("ABS").refused,
            "Job List.txt, row 6, cell 3 (Test Instances): the sheet name '/abs/x' holds \"/"
                + reason);
  // A refused job keeps its entry and its cells as read, the refused item included.
  EXPECT_EQ(table->at("ABS").test_instance_list, (Items{"I", "/abs/x"}));
}

TEST(Habron, ReadsFileWithCrLfAndTableOutlivesReader)
{
  const tarnwick::test::TempDir temp;
  const fs::path& dir = temp.path();
  std::ofstream(dir / "job list.txt", std::ios::binary)
      << "h\r\n\r\n\r\n\r\n\tJOB1\tp\tI1\tF1\tA\tD\tPS1\r\n";
  std::shared_ptr<tarnwick::habron::JobListDict> table;
  {
    Habron reader;
    reader.read_job_list(dir / "job list.txt");
    // The path is used unchanged: no "%20" fallback here.
    EXPECT_THROW_MESSAGE(reader.read_job_list(dir / "job%20list.txt"), tarnwick::FileNotFoundError,
                         "No such file or directory: '" + (dir / "job%20list.txt").string() + "'");
    EXPECT_THROW_MESSAGE(reader.read_job_list(dir), tarnwick::Error,
                         "Is a directory: '" + dir.string() + "'");
    table = reader.get_test_job_list_info();
  }
  // The folder is removed after the reader is gone, so the table must hold its own copies of the
  // cells.
  fs::remove_all(dir);
  ASSERT_EQ(table->size(), 1u);
  EXPECT_EQ(table->at("JOB1").pattern_set, Items{"PS1\n"});
}

TEST(HabronRealData, ReadsGeneratedJobList)
{
  const fs::path path =
      fs::path(TARNWICK_SOURCE_DIR) / "../shared/realdata/generated-ultraflex/Jobs.txt";
  if (!fs::exists(path)) {
    GTEST_SKIP() << "no real-layout exports on this machine";
  }
  Habron reader;
  reader.read_job_list(path);
  const auto& ft = reader.get_test_job_list_info()->at("FT");
  EXPECT_EQ(ft.ac_spec, "SpecsAC_func");
  EXPECT_EQ(ft.dc_spec, "SpecsDC_func");
}
