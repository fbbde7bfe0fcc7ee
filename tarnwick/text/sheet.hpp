#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/text/export.hpp"
#include "tarnwick/text/regex.hpp"

namespace tarnwick::text {

// True when the platform text names an UltraFLEX tester ("UltraFLEX", "UltraFLEXplus", ...).
TARNWICK_TEXT_EXPORT bool is_ultraflex(std::string_view platform);

// Every occurrence of `from` in `text` replaced by `to`, left to right.
TARNWICK_TEXT_EXPORT std::string replace_all(std::string_view text, std::string_view from,
                                             std::string_view to);

// "<source>, row <n>" for error messages; "row <n>" when `source` is empty.
TARNWICK_TEXT_EXPORT std::string row_location(std::string_view source, std::size_t row);

// The reason a cell text `name` cannot name a sheet of the program: a workbook's sheet names
// hold no "/" and no "\", so such a name would open a file outside the device folder.
// std::nullopt for a name that can be a sheet's.
TARNWICK_TEXT_EXPORT std::optional<std::string> sheet_name_problem(std::string_view name);

// "<location>, cell <cell> (<column>): <sheet_name_problem(name)>" for a name refused; the name
// is quoted as messages quote input.
TARNWICK_TEXT_EXPORT std::string refused_sheet_name(std::string_view location, std::size_t cell,
                                                    std::string_view column, std::string_view name);

// "row has <have> cells, needs at least <need>".
TARNWICK_TEXT_EXPORT std::string short_row_message(std::size_t need, std::size_t have);

// Throws tarnwick::Error with short_row_message when `row` has fewer than `need` cells.
TARNWICK_TEXT_EXPORT void need_cells(const std::vector<std::string>& row, std::size_t need);

// Cell `index` of `cells`; throws tarnwick::Error "<location>: no cell N (the row has K cells)"
// when the row is shorter. `source` and `row` name the place for the message.
TARNWICK_TEXT_EXPORT const std::string& cell_at(const std::vector<std::string>& cells,
                                                std::size_t index, std::string_view source,
                                                std::size_t row);

// The index of the first cell of the header row `cells` that reads `name` (blanks and the line
// end around it ignored); std::nullopt when no cell does. Cells before `from` are passed over.
TARNWICK_TEXT_EXPORT std::optional<std::size_t>
header_column(const std::vector<std::string>& cells, std::string_view name, std::size_t from = 0);

// The version of a sheet from its row 0 (group 1 of sheet_version_regex). Throws tarnwick::Error
// "<source>, row 0: no version mark "<pattern>" for the platform "<platform>"" without one,
// followed by other_layout_note when row 0 is in the other platform's layout.
TARNWICK_TEXT_EXPORT std::string sheet_version(std::string_view row0, std::string_view platform,
                                               std::string_view source);

// The layout that a sheet's row 0 names: the UltraFLEX layout ("...,version=2.4:...") or the
// J750 layout ("DFF 1.3"); unknown when it names neither or both.
enum class SheetLayout
{
  unknown,
  ultraflex,
  dff,
};
TARNWICK_TEXT_EXPORT SheetLayout sheet_layout(std::string_view row0);

// When row 0 names the layout of the other platform than `platform` (an UltraFLEX platform, or
// one whose text holds "J750"): ": the sheet is in the J750 layout ("DFF 1.3"), run with
// --platform J750" (or "... UltraFLEX layout ("version=2.4:"), run with --platform UltraFLEX or
// UltraFLEXplus"), the mark quoted at most 40 characters long; else "".
TARNWICK_TEXT_EXPORT std::string other_layout_note(std::string_view row0,
                                                   std::string_view platform);

// Throws tarnwick::Error "<source>, row 0: no version mark "<pattern>" for the platform
// "<platform>"" with other_layout_note when row 0 names the other platform's layout; a row 0
// that names neither layout passes.
TARNWICK_TEXT_EXPORT void check_sheet_layout(std::string_view row0, std::string_view platform,
                                             std::string_view source);

// A sheet path that the flow walk may hand over with its blanks written as "%20": `path` as
// given when something exists there, else with every "%20" turned back into a blank.
TARNWICK_TEXT_EXPORT std::string existing_or_unescaped(const std::string& path);

// The pattern that finds a sheet's version in its row 0: "version=(\S+?):" on UltraFLEX
// platforms, "DFF (\d+(\.\d+)?)" on the others. Group 1 is the version.
TARNWICK_TEXT_EXPORT const Regex& sheet_version_regex(std::string_view platform);

} // namespace tarnwick::text
