/*
 * Runs the make-VBA-project tool as a child process and checks the file it writes. A separate
 * Python checker must accept it. Two runs and the build-time copy must be byte-identical, with a
 * size that is a whole number of 512-byte sectors. An office suite converting a workbook that
 * holds it must keep the module text. Commands go through the shell with single-quoted paths, and
 * success is judged by exit status with the captured output shown on failure.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <xlsxwriter.h>
#include <zip.h>

#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

struct CommandResult
{
  // -1 stands for a shell that could not start or a child that did not exit normally.
  int status = -1;
  std::string output;
};

// Runs `command` through the shell; returns its exit status and its standard output and error.
CommandResult run(const std::string& command)
{
  CommandResult result;
  // Standard error is joined to standard output so failure messages reach the test log.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    result.output.append(buffer.data(), got);
  }
  const int status = ::pclose(pipe);
  // A child ended by a signal maps to -1 rather than to a signal number.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string quoted(const fs::path& path)
{
  // Single quotes keep blanks in a path within one shell word.
  return "'" + path.string() + "'";
}

using tarnwick::test::read_file;

class MakeVbaProject : public tarnwick::test::TempDirTest
{
protected:
  // Runs the tool and returns the file it wrote.
  fs::path make(const std::string& name) const
  {
    const fs::path output = dir() / name;
    // The tool's location comes from a build-defined macro.
    const CommandResult result = run(quoted(TARNWICK_MAKE_VBA_PROJECT) + " " + quoted(output));
    EXPECT_EQ(result.status, 0) << result.output;
    return output;
  }
};

} // namespace

TEST_F(MakeVbaProject, WritesAProjectThatAnIndependentReaderAccepts)
{
  // "sub" does not exist yet, so a passing run shows the tool creates the parent folder.
  const fs::path file = make("sub/vbaProject.bin");
  const CommandResult check =
      run("/usr/bin/python3 "
          + quoted(fs::path(TARNWICK_SOURCE_DIR) / "tests" / "tools" / "check_vba_project.py") + " "
          + quoted(file));
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(MakeVbaProject, WritesTheSameBytesOnEveryRunAndAtBuildTime)
{
  const std::string first = read_file(make("first.bin"));
  const std::string second = read_file(make("second.bin"));
  ASSERT_FALSE(first.empty());
  // The file must be a whole number of 512-byte sectors.
  EXPECT_EQ(first.size() % 512, 0u);
  EXPECT_TRUE(first == second);
  const fs::path built = fs::path(TARNWICK_BUILD_DIR) / "lib" / "bin" / "vbaProject.bin";
  ASSERT_TRUE(fs::exists(built)) << built;
  // The copy made in the build tree must match what the tool writes now.
  EXPECT_TRUE(read_file(built) == first);
}

TEST_F(MakeVbaProject, ModuleSurvivesAnOfficeSuiteRoundTrip)
{
  // Skips where the office suite's soffice command is not on the PATH.
  if (run("command -v soffice").status != 0) {
    GTEST_SKIP() << "soffice is not installed";
  }
  const fs::path project = make("vbaProject.bin");
  const fs::path workbook = dir() / "book.xlsm";
  lxw_workbook* book = workbook_new(workbook.c_str());
  ASSERT_NE(book, nullptr);
  ASSERT_NE(workbook_add_worksheet(book, "Sheet1"), nullptr);
  // libxlsxwriter embeds the project file as it is into the workbook.
  ASSERT_EQ(workbook_add_vba_project(book, project.c_str()), LXW_NO_ERROR);
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

  // HOME points at the temporary folder, so the suite keeps its profile there for this run.
  const CommandResult convert = run("cd " + quoted(dir()) + " && HOME=" + quoted(dir())
                                    + " soffice --headless --norestore --convert-to ods --outdir "
                                    + quoted(dir()) + " " + quoted(workbook));
  const fs::path converted = dir() / "book.ods";
  ASSERT_TRUE(fs::exists(converted)) << convert.output;

  // The module's text reappears as a Basic module of the converted document.
  int error = 0;
  // zip_discard closes the archive without writing anything back, since it is only read.
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
      zip_open(converted.c_str(), ZIP_RDONLY, &error), &zip_discard);
  ASSERT_TRUE(archive);
  bool found = false;
  // Stops at the first Basic entry that holds the module text.
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive.get(), 0) && !found; ++i) {
    const std::string name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    // rfind at position 0 is a prefix test.
    if (name.rfind("Basic/", 0) != 0) {
      continue;
    }
    zip_file_t* entry = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0);
    ASSERT_NE(entry, nullptr);
    std::string content;
    std::array<char, 4096> buffer{};
    zip_int64_t got = 0;
    while ((got = zip_fread(entry, buffer.data(), buffer.size())) > 0) {
      content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    zip_fclose(entry);
    found = content.find("Option Explicit") != std::string::npos;
  }
  EXPECT_TRUE(found) << "no Basic module holds the module text";
}
