#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test {

// `text` quoted for the shell.
std::string shell_quoted(const std::string& text);

// Exit status and the two output streams of a run of a program.
struct Outcome
{
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` in `cwd` (the test's own when empty), with `input` on standard input
// (closed when there is none) and `environment` ("NAME=value ...") in front.
Outcome run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::optional<std::string>& input = "",
                    const std::filesystem::path& cwd = {}, const std::string& environment = "");

// Runs the built `brimsel` like run_program.
Outcome run_brimsel(const std::vector<std::string>& args,
                    const std::optional<std::string>& input = "",
                    const std::filesystem::path& cwd = {}, const std::string& environment = "");

// A workbook as openpyxl reads it: sheet order; per sheet the set column widths and the cells
// as "type:value" ("s" text, "n" number) by reference.
struct ReadWorkbook
{
  std::vector<std::string> order;
  std::map<std::string, std::map<std::string, double>> widths;
  std::map<std::string, std::map<std::string, std::string>> cells;

  // The cell at `ref` of `sheet`, or "(none)".
  std::string cell(const std::string& sheet, const std::string& ref) const;
};

// Reads the workbook at `path` with openpyxl (through dump_workbook.py).
ReadWorkbook read_with_openpyxl(const std::filesystem::path& path);

} // namespace tarnwick::test
