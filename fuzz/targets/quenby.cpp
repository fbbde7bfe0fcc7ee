// The pin-level reader on one sheet export.
#include "tarnwick/quenby/quenby.hpp"

#include "fuzz/support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  using namespace tarnwick;
  // A project error ends the input quietly; the two getters run only for exceptions, their results
  // unchecked.
  fuzz::run_guarded([&] {
    quenby::ParsePinLevel reader;
    reader.parse(fuzz::as_text(data, size), "Levels.txt");
    (void)reader.get_pin_level_info();
    (void)reader.get_pin_clamp_info();
  });
  return 0;
}
