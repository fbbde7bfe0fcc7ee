// The spec-sheet reader on one sheet export.
#include "tarnwick/sarnet/sarnet.hpp"

#include "fuzz/support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  using namespace tarnwick;
  const std::string_view text = fuzz::as_text(data, size);
  for (std::string_view platform : fuzz::k_platforms) {
    fuzz::run_guarded([&] {
      // A fresh reader for each platform keeps one parse's state out of the next, and the same
      // text is read under every platform name.
      sarnet::Sarnet reader;
      reader.parse(text, platform, "Specs.txt");
      (void)reader.get_spec_version();
    });
  }
  return 0;
}
