// The .xlsx reader on a whole file: every worksheet read, every cell visited.
#include "tarnwick/xlsx/reader.hpp"

#include "fuzz/support.hpp"

namespace tarnwick::fuzz {

// Reads every sheet of the workbook at `path` and walks its cells.
inline void read_all(const std::filesystem::path& path)
{
  const xlsx::Reader reader(path);
  for (std::size_t i = 0; i < reader.sheet_names().size(); ++i) {
    const xlsx::Sheet sheet = reader.read_sheet(i);
    // The rows that hold cells, walked as the power-order reading walks them: each holds a
    // cell, and the rows between two of them hold none.
    std::size_t after = 0;
    for (std::size_t row = sheet.next_row_with_cells(0); row < sheet.row_count();
         row = sheet.next_row_with_cells(row + 1)) {
      check(row >= after && !sheet.row_cells(row).empty(), "the walk stops at a row with cells");
      if (after < row)
        check(sheet.row_cells(after).empty(), "the walk passes over no row with cells");
      for (const auto& [column, cell] : sheet.row_cells(row)) {
        check(sheet.in_used_range(row, column), "a stored cell outside the used range");
        (void)cell;
      }
      after = row + 1;
    }
    check(sheet.row_count() == 0 || after == sheet.row_count(), "the last row holds a cell");
  }
}

} // namespace tarnwick::fuzz

#ifndef TARNWICK_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  using namespace tarnwick;
  const auto path = fuzz::fresh_dir() / "book.xlsx";
  fuzz::write_file(path, fuzz::as_text(data, size));
  fuzz::run_guarded([&] { fuzz::read_all(path); });
  return 0;
}
#endif
