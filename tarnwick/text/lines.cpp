/*
 * Turns the raw bytes of a sheet export into LF-separated UTF-8 text and cuts it into lines and
 * tab-separated cells. sheet_export_text refuses UTF-16 exports and empty ones, then calls
 * decode_text. decode_text strips a UTF-8 BOM, decodes as Windows-1252 when the bytes are not
 * valid UTF-8, and turns every line end into LF. split_lines, split_cells and parse_rows then cut
 * the text.
 */
#include "tarnwick/text/lines.hpp"

#include <algorithm>
#include <utility>

#include "tarnwick/text/error.hpp"
#include "tarnwick/text/printed.hpp"
#include "tarnwick/text/unicode.hpp"

namespace tarnwick::text {

namespace {

constexpr std::string_view k_bom = "\xEF\xBB\xBF";

std::string quoted_path(const std::filesystem::path& path)
{
  return "'" + shown_path(path.string()) + "'";
}

// CR LF and lone CR become LF.
std::string normalise_line_ends(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  std::size_t begin = 0;
  for (;;) {
    // For example, "a\r\nb\rc" becomes "a\nb\nc": after a CR, a directly following LF is skipped,
    // so CR LF gives a single LF.
    const std::size_t cr = text.find('\r', begin);
    if (cr == std::string_view::npos) {
      out.append(text.substr(begin));
      return out;
    }
    out.append(text.substr(begin, cr - begin));
    out.push_back('\n');
    begin = cr + 1;
    if (begin < text.size() && text[begin] == '\n') {
      ++begin;
    }
  }
}

} // namespace

std::string decode_text(std::string_view bytes)
{
  std::string_view view(bytes);
  // Removing the BOM keeps its bytes out of the first cell of row 0.
  if (view.substr(0, k_bom.size()) == k_bom) {
    view.remove_prefix(k_bom.size());
  }
  if (is_valid_utf8(view)) {
    return normalise_line_ends(view);
  }
  // A single invalid sequence anywhere makes the whole text decode as Windows-1252.
  return normalise_line_ends(from_windows_1252(view));
}

std::string sheet_export_text(std::string_view bytes, const std::filesystem::path& path)
{
  // A "Unicode text" export: read as bytes, it gives cells of NUL characters.
  for (const auto& [mark, encoding] :
       {std::pair<std::string_view, std::string_view>{"\xFF\xFE", "UTF-16LE"},
        {"\xFE\xFF", "UTF-16BE"}}) {
    // Only a byte-order mark identifies UTF-16, so a UTF-16 export without one is not refused
    // here.
    if (bytes.starts_with(mark)) {
      throw Error("UTF-16 sheet export: " + quoted_path(path) + " is " + std::string(encoding)
                  + " text; export the sheet as tab-separated text in UTF-8 or the ANSI code"
                    " page");
    }
  }
  std::string text = decode_text(bytes);
  // A file that holds only a BOM is empty at this point.
  if (text.empty()) {
    throw Error("Empty sheet export: " + quoted_path(path));
  }
  if (is_blank(text)) {
    throw Error("Empty sheet export: " + quoted_path(path) + " holds only blank lines");
  }
  return text;
}

std::vector<std::string> split_lines(std::string_view text)
{
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t lf = text.find('\n', begin);
    // Each line keeps its LF, so the last cell that split_cells gives for it ends in LF. Only a
    // final line without an LF ends bare, and empty text gives no lines.
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.emplace_back(text.substr(begin, end - begin));
    begin = end;
  }
  return lines;
}

Row split_cells(std::string_view line)
{
  Row cells;
  // Tabs plus one is the exact cell count. A line without a tab, even an empty one, gives one
  // cell.
  cells.reserve(static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1);
  std::size_t begin = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', begin);
    if (tab == std::string_view::npos) {
      cells.emplace_back(line.substr(begin));
      return cells;
    }
    cells.emplace_back(line.substr(begin, tab - begin));
    begin = tab + 1;
  }
}

std::vector<Row> parse_rows(std::string_view text)
{
  std::vector<Row> rows;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t lf = text.find('\n', begin);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    // Does the work of split_lines followed by split_cells on each line in one pass, and each
    // row's last cell likewise keeps the LF.
    rows.push_back(split_cells(text.substr(begin, end - begin)));
    begin = end;
  }
  return rows;
}

} // namespace tarnwick::text
