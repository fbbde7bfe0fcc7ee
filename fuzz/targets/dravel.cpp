// The pattern-set reader on one sheet export, every set then resolved into its files.
#include "tarnwick/dravel/dravel.hpp"

#include <algorithm>

#include "fuzz/support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  using namespace tarnwick;
  const std::string_view text = fuzz::as_text(data, size);
  for (std::string_view platform : fuzz::k_platforms) {
    fuzz::run_guarded([&] {
      dravel::Dravel reader;
      reader.parse(text, platform, "Pattern Sets.txt");
      // An early end names a row of the export with rows that hold cells below it.
      if (const auto& end = reader.early_end()) {
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        fuzz::check(end->source == "Pattern Sets.txt" && end->rows_below > 0
                        && end->row + end->rows_below < lines,
                    "early end outside the export");
      }
      (void)reader.get_pattern_set_info();
    });
  }
  return 0;
}
