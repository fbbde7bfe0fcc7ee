/*
 * Reads a device's text files through read_regular_file under the k_max_sheet_export cap and
 * decodes them with the text library; read_lines and read_rows build on read_text_file.
 */
#include "tarnwick/files/text_file.hpp"

#include "tarnwick/files/regular_file.hpp"

namespace tarnwick::files {

std::string read_text_file(const std::filesystem::path& path, std::string_view shown)
{
  return text::decode_text(read_regular_file(path, k_max_sheet_export, shown));
}

std::string read_sheet_export(const std::filesystem::path& path, std::string_view shown)
{
  // The same rule as read_regular_file picks the name that sheet_export_text gives in its
  // messages.
  return text::sheet_export_text(read_regular_file(path, k_max_sheet_export, shown),
                                 shown.empty() ? path : std::filesystem::path(shown));
}

std::vector<std::string> read_lines(const std::filesystem::path& path)
{
  return text::split_lines(read_text_file(path));
}

std::vector<text::Row> read_rows(const std::filesystem::path& path)
{
  return text::parse_rows(read_text_file(path));
}

} // namespace tarnwick::files
