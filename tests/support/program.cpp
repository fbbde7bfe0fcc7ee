/*
 * Runs programs through the shell for tests. It builds one command line with each piece
 * single-quoted and sends standard input, output and error through files in a temporary folder,
 * which it reads back after the run. It also reads a workbook by running a Python script and
 * parsing its tab-separated dump into a ReadWorkbook.
 */
#include "tests/support/program.hpp"

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace tarnwick::test {

std::string shell_quoted(const std::string& text)
{
  std::string result = "'";
  for (const char c : text) {
    // Inside single quotes only the quote itself is special, so each ' closes the quote, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return result + "'";
}

Outcome run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::optional<std::string>& input, const std::filesystem::path& cwd,
                    const std::string& environment)
{
  TempDir io;
  std::string command;
  if (!cwd.empty()) {
    command = "cd " + shell_quoted(cwd) + " && ";
  }
  // `environment` goes in unquoted, so "A=1 B=2" sets both variables for this one command only.
  command += environment + " " + shell_quoted(program.string());
  for (const auto& arg : args) {
    command += " " + shell_quoted(arg);
  }
  if (input) {
    write_file(io.path() / "in", *input);
    command += " < " + shell_quoted(io.path() / "in");
  } else {
    // 0<&- closes standard input instead of passing on the test's own.
    command += " 0<&-";
  }
  command += " > " + shell_quoted(io.path() / "out") + " 2> " + shell_quoted(io.path() / "err");
  const int status = std::system(command.c_str());
  // A run ended by a signal reports -1; otherwise the status is the exit code, 0 to 255.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(io.path() / "out"),
          read_file(io.path() / "err")};
}

Outcome run_brimsel(const std::vector<std::string>& args, const std::optional<std::string>& input,
                    const std::filesystem::path& cwd, const std::string& environment)
{
  return run_program(std::filesystem::path(TARNWICK_BUILD_DIR) / "bin" / "brimsel", args, input,
                     cwd, environment);
}

std::string ReadWorkbook::cell(const std::string& sheet, const std::string& ref) const
{
  const auto& sheet_cells = cells.at(sheet);
  const auto found = sheet_cells.find(ref);
  // at() throws std::out_of_range for a sheet that was not read, while a missing cell in a known
  // sheet gives "(none)".
  return found == sheet_cells.end() ? "(none)" : found->second;
}

ReadWorkbook read_with_openpyxl(const std::filesystem::path& path)
{
  TempDir io;
  const auto script =
      std::filesystem::path(TARNWICK_SOURCE_DIR) / "tests" / "support" / "dump_workbook.py";
  const std::string command = "/usr/bin/python3 " + shell_quoted(script) + " " + shell_quoted(path)
                              + " > " + shell_quoted(io.path() / "dump");
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("openpyxl could not read " + path.string());
  }
  ReadWorkbook book;
  std::istringstream dump(read_file(io.path() / "dump"));
  for (std::string line; std::getline(dump, line);) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) {
      fields.push_back(field);
    }
    if (fields.at(0) == "sheet") {
      book.order.push_back(fields.at(1));
      // Indexing creates an empty cell map, so cell() finds a sheet that has no cells.
      book.cells[fields[1]];
    } else if (fields[0] == "width") {
      // Width and cell lines belong to the most recent sheet line.
      book.widths[book.order.back()][fields.at(1)] = std::stod(fields.at(2));
    } else {
      // A cell line holds the reference, type and value, and these are stored as "type:value".
      book.cells[book.order.back()][fields.at(1)] = fields.at(2) + ":" + fields.at(3);
    }
  }
  return book;
}

} // namespace tarnwick::test
