// The time-set reader on one sheet export.
#include "tarnwick/vellox/vellox.hpp"

#include "fuzz/support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  using namespace tarnwick;
  const std::string_view text = fuzz::as_text(data, size);
  for (std::string_view platform : fuzz::k_platforms) {
    fuzz::run_guarded([&] {
      // A new reader per platform keeps earlier parses out; both getters are then called on what
      // this platform's parse produced from the same text.
      vellox::ParseTIM reader;
      reader.parse(text, platform, "Time Sets.txt");
      (void)reader.get_timing_info();
      (void)reader.get_clk_info();
    });
  }
  return 0;
}
