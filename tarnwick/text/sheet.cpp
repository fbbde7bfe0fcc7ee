/*
 * Reads and checks the parts of a sheet export: the version mark in row 0, the UltraFLEX or J750
 * layout, cells addressed with located errors, header columns, sheet names and "%20"-escaped
 * paths. sheet_version_regex picks the pattern by platform. sheet_version and check_sheet_layout
 * both build their message through no_version_mark, which appends other_layout_note, so a sheet in
 * the other platform's layout tells the user which --platform to run with.
 */
#include "tarnwick/text/sheet.hpp"

#include <filesystem>
#include <system_error>

#include "tarnwick/text/error.hpp"
#include "tarnwick/text/number.hpp"
#include "tarnwick/text/printed.hpp"
#include "tarnwick/text/unicode.hpp"

namespace tarnwick::text {

bool is_ultraflex(std::string_view platform)
{
  // The match is a case-sensitive substring test: "UltraFLEXplus" matches and "ultraflex" does
  // not.
  return platform.find("UltraFLEX") != std::string_view::npos;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to)
{
  // An empty `from` is found at every position, so the loop would never end.
  if (from.empty()) {
    return std::string(text);
  }
  std::string out;
  std::size_t begin = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       begin = at + from.size(), at = text.find(from, begin)) {
    out.append(text, begin, at - begin);
    out.append(to);
  }
  out.append(text.substr(begin));
  return out;
}

std::string row_location(std::string_view source, std::size_t row)
{
  std::string out;
  if (!source.empty()) {
    out.append(source);
    out += ", ";
  }
  return out + "row " + std::to_string(row);
}

std::string short_row_message(std::size_t need, std::size_t have)
{
  return "row has " + std::to_string(have) + " cells, needs at least " + std::to_string(need);
}

void need_cells(const std::vector<std::string>& row, std::size_t need)
{
  if (row.size() < need) {
    throw Error(short_row_message(need, row.size()));
  }
}

std::optional<std::size_t> header_column(const std::vector<std::string>& cells,
                                         std::string_view name, std::size_t from)
{
  for (std::size_t i = from; i < cells.size(); ++i) {
    if (strip(cells[i]) == name) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::string> sheet_name_problem(std::string_view name)
{
  // A name that holds either slash is refused.
  if (name.find_first_of("/\\") == std::string_view::npos) {
    return std::nullopt;
  }
  return "the sheet name '" + shown(name)
         + "' holds \"/\" or \"\\\", which no sheet name can hold: no file is opened for it";
}

std::string refused_sheet_name(std::string_view location, std::size_t cell, std::string_view column,
                               std::string_view name)
{
  // For a name without a slash, value_or leaves the message ending in ": ".
  return std::string(location) + ", cell " + format_int(static_cast<std::int64_t>(cell)) + " ("
         + std::string(column) + "): " + sheet_name_problem(name).value_or("");
}

const std::string& cell_at(const std::vector<std::string>& cells, std::size_t index,
                           std::string_view source, std::size_t row)
{
  // `index` counts from 0, so a row of K cells has cells 0 to K-1.
  if (index >= cells.size()) {
    throw Error(row_location(source, row) + ": no cell " + std::to_string(index) + " (the row has "
                + std::to_string(cells.size()) + " cells)");
  }
  return cells[index];
}

namespace {

const Regex& ultraflex_version_regex()
{
  // The lazy run stops at the first colon: "version=2.4:x" gives "2.4".
  static const Regex regex(R"(version=(\S+?):)", {.unicode = true});
  return regex;
}

const Regex& dff_version_regex()
{
  // "DFF 1.3" gives "1.3", and "DFF 12" gives "12".
  static const Regex regex(R"(DFF (\d+(\.\d+)?))", {.unicode = true});
  return regex;
}

// The version mark found in row 0, quoted at most 40 characters long.
std::string quoted_mark(const Regex& regex, std::string_view row0)
{
  constexpr std::size_t k_max_mark = 40;
  // The search result is dereferenced unchecked. Callers pass only a regex that sheet_layout
  // already found in `row0`.
  std::string mark = regex.search(row0)->str();
  // The mark is measured in bytes and cut to 40 characters.
  if (mark.size() > k_max_mark) {
    mark = truncate(mark, k_max_mark) + "...";
  }
  return "(\"" + mark + "\")";
}

std::string no_version_mark(std::string_view row0, std::string_view platform,
                            std::string_view source)
{
  return row_location(source, 0) + ": no version mark \"" + sheet_version_regex(platform).pattern()
         + "\" for the platform \"" + std::string(platform) + "\""
         + other_layout_note(row0, platform);
}

} // namespace

std::string sheet_version(std::string_view row0, std::string_view platform, std::string_view source)
{
  const auto match = sheet_version_regex(platform).search(row0);
  if (!match) {
    throw Error(no_version_mark(row0, platform, source));
  }
  return match->str(1);
}

SheetLayout sheet_layout(std::string_view row0)
{
  const bool ultraflex = ultraflex_version_regex().search(row0).has_value();
  const bool dff = dff_version_regex().search(row0).has_value();
  // Finding both marks, or neither, gives no layout.
  if (ultraflex == dff) {
    return SheetLayout::unknown;
  }
  return ultraflex ? SheetLayout::ultraflex : SheetLayout::dff;
}

std::string other_layout_note(std::string_view row0, std::string_view platform)
{
  const SheetLayout layout = sheet_layout(row0);
  if (is_ultraflex(platform) && layout == SheetLayout::dff) {
    return ": the sheet is in the J750 layout " + quoted_mark(dff_version_regex(), row0)
           + ", run with --platform J750";
  }
  // J750 is detected by substring. A platform that names neither tester gets no note.
  if (platform.find("J750") != std::string_view::npos && layout == SheetLayout::ultraflex) {
    return ": the sheet is in the UltraFLEX layout " + quoted_mark(ultraflex_version_regex(), row0)
           + ", run with --platform UltraFLEX or UltraFLEXplus";
  }
  return "";
}

void check_sheet_layout(std::string_view row0, std::string_view platform, std::string_view source)
{
  // A row 0 that names neither layout passes, even when it has no version mark.
  if (!other_layout_note(row0, platform).empty()) {
    throw Error(no_version_mark(row0, platform, source));
  }
}

std::string existing_or_unescaped(const std::string& path)
{
  std::error_code ec;
  // The error_code overload makes a failed check count as nothing there, with no exception.
  if (std::filesystem::exists(path, ec)) {
    return path;
  }
  // For example, "My%20Sheet.txt" becomes "My Sheet.txt".
  return replace_all(path, "%20", " ");
}

const Regex& sheet_version_regex(std::string_view platform)
{
  return is_ultraflex(platform) ? ultraflex_version_regex() : dff_version_regex();
}

} // namespace tarnwick::text
