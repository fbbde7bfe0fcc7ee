/*
 * Reads the job-list sheet export into a shared table from job names to the sheets each job uses.
 * read_job_list loads the export file and passes it to parse. parse skips the header rows, splits
 * each line into cells and leaves out rows that are too short or have no job name. It stores one
 * JobListContent per name, so a later row with the same name overwrites the earlier content.
 * refused_cell marks rows whose sheet cells hold names that cannot be sheet names.
 */
#include "tarnwick/habron/habron.hpp"

#include <iostream>
#include <utility>

#include "tarnwick/files/text_file.hpp"
#include "tarnwick/text/printed.hpp"
#include "tarnwick/text/sheet.hpp"

namespace tarnwick::habron {

namespace {

// Cells before the first job row: title, blank, parameters and column headings.
constexpr std::size_t k_header_rows = 4;

std::string cell_or_empty(const text::Row& row, std::size_t i)
{
  return i < row.size() ? row[i] : std::string();
}

// Each comma starts a new item and empty pieces are kept: "a,,b" gives ["a", "", "b"], and ""
// gives [""].
std::vector<std::string> split_at_commas(const std::string& cell)
{
  std::vector<std::string> items;
  std::size_t begin = 0;
  for (;;) {
    const auto comma = cell.find(',', begin);
    // On the last piece comma is npos, so the length reaches past the end and substr takes the
    // rest of the cell.
    items.emplace_back(cell.substr(begin, comma - begin));
    if (comma == std::string::npos) {
      return items;
    }
    begin = comma + 1;
  }
}

// The line that refuses the first cell of the job row `cells` (row `row` of `source`) whose
// sheet name cannot be one; "" when every name can.
std::string refused_cell(const text::Row& cells, std::string_view source, std::size_t row)
{
  // Cell numbers match get_job_list_content; the second text is the column named in the refusal
  // line.
  static constexpr std::pair<std::size_t, std::string_view> k_sheet_cells[] = {
      {3, "Test Instances"},
      {4, "Flow Table"},
      {5, "AC Specs"},
      {6, "DC Specs"},
      {7, "Pattern Sets"}};
  for (const auto& [cell, column] : k_sheet_cells) {
    for (const auto& name : split_at_commas(cell_or_empty(cells, cell))) {
      // Only the first failing name is reported; later names and cells are not examined.
      if (text::sheet_name_problem(name)) {
        return text::refused_sheet_name(text::row_location(source, row), cell, column, name);
      }
    }
  }
  return {};
}

} // namespace

std::string printed(const JobListContent& content)
{
  return text::printed_record({
      {"TestInstanceList", text::quoted_list(content.test_instance_list)},
      {"Flow Table", text::quoted(content.flow_table)},
      {"DC Spec", text::quoted(content.dc_spec)},
      {"AC Spec", text::quoted(content.ac_spec)},
      {"PatternSet", text::quoted_list(content.pattern_set)},
      {"Global Spec", text::quoted(content.global_spec)},
  });
}

JobListContent get_job_list_content(const text::Row& line_list)
{
  JobListContent content;
  content.test_instance_list = split_at_commas(cell_or_empty(line_list, 3));
  content.flow_table = cell_or_empty(line_list, 4);
  content.dc_spec = cell_or_empty(line_list, 6);
  // AC spec comes from cell 5 and DC spec from cell 6, the reverse of their order in the struct.
  content.ac_spec = cell_or_empty(line_list, 5);
  content.pattern_set = split_at_commas(cell_or_empty(line_list, 7));
  return content;
}

Habron::Habron() : m_job_list_dict(std::make_shared<JobListDict>())
{}

void Habron::read_job_list(const std::filesystem::path& job_list_path, std::string_view shown)
{
  parse(files::read_sheet_export(job_list_path, shown),
        shown.empty() ? job_list_path.string() : std::string(shown));
}

void Habron::parse(std::string_view text, std::string_view source)
{
  const auto lines = text::split_lines(text);
  for (std::size_t i = k_header_rows; i < lines.size(); ++i) {
    const auto& line = lines[i];
    auto cells = text::split_cells(line);
    // A job row needs at least five cells, up to index 4, the flow table.
    if (cells.size() <= 4) {
      std::cout << "Warning: No flow table found in this line: " << line << '\n';
      continue;
    }
    // Rows with an empty job name in cell 1 are skipped without a warning.
    if (cells[1].empty()) {
      continue;
    }
    JobListContent content = get_job_list_content(cells);
    content.refused = refused_cell(cells, source, i);
    (*m_job_list_dict)[cells[1]] = std::move(content);
  }
}

std::shared_ptr<JobListDict> Habron::get_test_job_list_info() const
{
  // Returns the same shared table, so a pointer taken earlier also sees rows added by later
  // parses.
  return m_job_list_dict;
}

} // namespace tarnwick::habron
