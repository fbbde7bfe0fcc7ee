/*
 * Checks the dry-run and refactor report writer: the time-stamped file name, which sheets a
 * workbook gets and in what order, the nine progress calls, and what is left after a failing
 * folder or progress sink. Every Report test builds its writer with a clock fixed at report_time,
 * so expected names carry the stamp 20261207_221530. Lines the writer prints are caught with
 * captured and compared exactly. Workbooks are read back through xlsx::Reader, so each test also
 * checks that the file written is a readable workbook.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "tarnwick/brimsel/parvine/parvine.hpp"
#include "tarnwick/text/error.hpp"
#include "tarnwick/xlsx/reader.hpp"

#include "support.hpp"

namespace tarnwick::parvine {
namespace {

using namespace brimsel;
using test::captured;

// 7 December 2026, 22:15:30 local time.
std::chrono::system_clock::time_point report_time()
{
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from zero, so 126 and 11 give December 2026.
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 7;
  local.tm_hour = 22;
  local.tm_min = 15;
  local.tm_sec = 30;
  // A negative tm_isdst lets mktime work out daylight saving itself, so the time stays 22:15:30 in
  // any local zone.
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Sheet names in the order the reader lists them; tests compare whole vectors, so order matters.
std::vector<std::string> sheet_names(const std::string& path)
{
  return xlsx::Reader(path).sheet_names();
}

class Report : public ::testing::Test
{
protected:
  // The writer asks this callable for the time, so every report in a test gets the same stamp.
  const Parvine writer{[] { return report_time(); }};
  std::vector<int> progress;
  // Keeps every value passed, so a test can compare the whole sequence or just count the calls.
  ProgressCallback record_progress = [this](int value) { progress.push_back(value); };
  test::TempDir dir;
  const std::string folder = dir.path().string();
  // The name a dry-run report takes when nothing stands at it yet.
  const std::string expected_path = folder + "/Brimsel_Report_20261207_221530.xlsx";
};

TEST(ReportFilePath, StampAndFolderJoin)
{
  const auto time = report_time();
  // An empty folder gives the bare name; "out" and "out/" both give exactly one separator.
  EXPECT_EQ(report_file_path("", "Brimsel_Report_", time), "Brimsel_Report_20261207_221530.xlsx");
  EXPECT_EQ(report_file_path(".", "X_", time), "./X_20261207_221530.xlsx");
  EXPECT_EQ(report_file_path("out/", "X_", time), "out/X_20261207_221530.xlsx");
  EXPECT_EQ(report_file_path("out", "X_", time), "out/X_20261207_221530.xlsx");
}

TEST_F(Report, EmptyParserGivesSummaryAloneAndNineProgressCalls)
{
  std::string path;
  // Nothing in the parser still yields a Summary sheet, and progress runs from 10 to 90 in steps
  // of ten.
  captured([&] { path = writer.generate_dry_run_report(record_progress, VBAParser{}, folder); });
  EXPECT_EQ(path, expected_path);
  EXPECT_EQ(progress, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
  EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"Summary"}));
}

TEST_F(Report, OnlySheetsWithRowsInTheirFixedOrder)
{
  VBAParser parser;
  VariableInfo local{"total",         "total", VariableScope::LOCAL, VariableType::LONG, false,
                     "dir\xff/a.bas", 3};
  local.issue_description = "局部变量应以i_开头";
  // The local carries issue text, so it gives a Local Variables row; its path holds the byte 0xff.
  parser.local_variables["k"] = {local};
  // This global has no issue text, so no Global Variables sheet appears; being a Variant it gives
  // a Manual Check Required row.
  parser.global_variables.push_back(
      {"any", "any", VariableScope::GLOBAL, VariableType::VARIANT, false, "a.bas", 1});
  parser.functions["a.bas:W"] =
      FunctionInfo{"W", "W", FunctionType::OTHER, "a.bas", 2, 9, {}, {"参数 'v': 过短"}};

  std::string path;
  captured([&] { path = writer.generate_dry_run_report(record_progress, parser, folder); });
  EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"Local Variables", "Function Parameters",
                                                         "Summary", "Manual Check Required"}));
  // Path bytes that are no UTF-8 are repaired, so the workbook stays readable.
  EXPECT_EQ(xlsx::Reader(path).read_sheet("Local Variables").cell(1, 6).text,
            "dir\xef\xbf\xbd/a.bas");
}

// The message names the system's reason for the report's own path.
std::string failure(const std::function<void()>& call)
{
  // Any exception that is no Error passes straight through, and a call that returns normally gives
  // "no error".
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

TEST_F(Report, MissingOrFileFolderFailsAtCloseAndLeavesNothing)
{
  test::write_file(dir.path() / "plain", "not a folder");
  for (const std::string& bad : {folder + "/missing", folder + "/plain"}) {
    const std::string reason =
        bad.ends_with("missing") ? "No such file or directory" : "Not a directory";
    // Cleared per folder, so the count below belongs to this pass alone.
    progress.clear();
    const std::string out = captured([&] {
      EXPECT_EQ(failure([&] { writer.generate_dry_run_report(record_progress, VBAParser{}, bad); }),
                "cannot write workbook '" + bad
                    + "/Brimsel_Report_20261207_221530.xlsx': " + reason);
      EXPECT_EQ(failure([&] { writer.generate_refactor_report(ChangesMade{}, bad); }),
                "cannot write workbook '" + bad
                    + "/VBT_Refactor_Report_20261207_221530.xlsx': " + reason);
    });
    EXPECT_EQ(out.find("Dry-run报告已生成"), std::string::npos);
    // All nine progress calls arrive before the failure, so the sheets were built and only writing
    // the file failed.
    EXPECT_EQ(progress.size(), 9U);
    EXPECT_EQ(out.find("重构报告已生成"), std::string::npos);
  }
  // The writer creates no missing folder.
  EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));
}

TEST_F(Report, FailingProgressSinkStopsTheReportWithoutAWorkbook)
{
  // An empty local type that is no Error, so EXPECT_THROW shows the exception leaves the writer as
  // it was thrown.
  struct Stop
  {};
  // The first, a middle and the last progress value.
  for (const int failing : {10, 50, 90}) {
    progress.clear();
    const ProgressCallback sink = [&](int value) {
      progress.push_back(value);
      if (value == failing) {
        throw Stop{};
      }
    };
    const std::string out = captured(
        [&] { EXPECT_THROW(writer.generate_dry_run_report(sink, VBAParser{}, folder), Stop); });
    // No progress call follows the one that threw.
    EXPECT_EQ(progress.back(), failing);
    // Only the opening line was printed, naming the unnumbered file.
    EXPECT_EQ(out, "正在生成dry-run报告: " + expected_path + "\n");
    EXPECT_FALSE(std::filesystem::exists(expected_path)) << failing;
  }
}

// Reports of one second never replace what stands at their name, a folder included: each
// takes the next free number and prints and returns the name it was written under.
TEST_F(Report, TakenNamesAreNumberedAndLeftAlone)
{
  // A folder, not a file, stands at the first dry-run name and must survive.
  std::filesystem::create_directory(expected_path);
  test::write_file(std::filesystem::path(expected_path) / "inside", "kept");
  const std::string refactor_path = folder + "/VBT_Refactor_Report_20261207_221530.xlsx";
  test::write_file(refactor_path, "kept");

  std::vector<std::string> paths;
  const std::string out = captured([&] {
    // Two rounds of both reports, so each kind takes _2 and then _3.
    for (int i = 0; i < 2; ++i) {
      paths.push_back(writer.generate_dry_run_report(record_progress, VBAParser{}, folder));
      paths.push_back(writer.generate_refactor_report(ChangesMade{}, folder));
    }
  });
  const std::string stem = folder + "/Brimsel_Report_20261207_221530";
  const std::string refactor_stem = folder + "/VBT_Refactor_Report_20261207_221530";
  EXPECT_EQ(paths, (std::vector<std::string>{stem + "_2.xlsx", refactor_stem + "_2.xlsx",
                                             stem + "_3.xlsx", refactor_stem + "_3.xlsx"}));
  EXPECT_EQ(out, "正在生成dry-run报告: " + paths[0] + "\nDry-run报告已生成: " + paths[0] + "\n"
                     + "正在生成重构报告: " + paths[1] + "\n重构报告已生成: " + paths[1] + "\n"
                     + "正在生成dry-run报告: " + paths[2] + "\nDry-run报告已生成: " + paths[2]
                     + "\n" + "正在生成重构报告: " + paths[3] + "\n重构报告已生成: " + paths[3]
                     + "\n");
  // Each numbered name holds a readable workbook, not an empty file.
  for (const auto& path : paths) {
    EXPECT_FALSE(sheet_names(path).empty()) << path;
  }
  EXPECT_EQ(test::read_file(std::filesystem::path(expected_path) / "inside"), "kept");
  EXPECT_EQ(test::read_file(refactor_path), "kept");

  // Another writer takes the free name while the report is written: the report goes on to the
  // next one, and its last line and result name that.
  const ProgressCallback take_name = [&](int value) {
    // At the midway progress call the name announced at the start, _4, gets taken.
    if (value == 50) {
      test::write_file(stem + "_4.xlsx", "other writer");
    }
  };
  std::string path;
  const std::string raced =
      captured([&] { path = writer.generate_dry_run_report(take_name, VBAParser{}, folder); });
  // The writer moves on to _5 instead of replacing the other writer's file.
  EXPECT_EQ(path, stem + "_5.xlsx");
  EXPECT_EQ(raced, "正在生成dry-run报告: " + stem + "_4.xlsx\nDry-run报告已生成: " + path + "\n");
  EXPECT_EQ(test::read_file(stem + "_4.xlsx"), "other writer");
}

// With rows the sheets and lines are those of the command line's refactor test.
TEST_F(Report, RefactorReportWithoutChangesHasTheSummaryAlone)
{
  std::string empty;
  captured([&] { empty = writer.generate_refactor_report(ChangesMade{}, folder); });
  EXPECT_EQ(empty, folder + "/VBT_Refactor_Report_20261207_221530.xlsx");
  EXPECT_EQ(sheet_names(empty), (std::vector<std::string>{"Refactor Summary"}));
}

} // namespace
} // namespace tarnwick::parvine
