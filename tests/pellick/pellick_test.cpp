/*
 * Checks that Pellick reads a DTSpecSheet with CRLF line ends into an info table keyed by the
 * upper-cased pin and the joined, upper-cased selector header, takes the version from the first
 * line, and throws FileNotFoundError naming a missing path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tarnwick/pellick/pellick.hpp"
#include "tarnwick/text/error.hpp"

#include "tests/support/temp_dir.hpp"
#include "tests/support/throws.hpp"

namespace fs = std::filesystem;
using tarnwick::pellick::Pellick;

TEST(Pellick, ReadsThroughTheSpecReader)
{
  const tarnwick::test::TempDir temp;
  const fs::path& dir = temp.path();
  std::ofstream(dir / "AC Specs A.txt", std::ios::binary)
      << "DTSpecSheet,version=3.0:x\tspecs\r\n\r\n\t\t\tSelector\t\r\n\t\t\tVal\t\r\n"
         "\tvdd\t\tmin\t\r\n";

  Pellick reader;
  // On disk the name has spaces, and given with %20 in their place it is still found.
  reader.read_ac_spec((dir / "AC%20Specs%20A.txt").string(), "UltraFLEX");
  EXPECT_EQ(reader.get_spec_version(), "3.0");
  EXPECT_EQ(reader.get_ac_info(), reader.get_info());
  EXPECT_EQ(reader.get_ac_info()->at("VDD").at("SELECTOR VAL"), "MIN");
  EXPECT_THROW_MESSAGE(reader.read_ac_spec((dir / "missing.txt").string(), "UltraFLEX"),
                       tarnwick::FileNotFoundError,
                       "No such file or directory: '" + (dir / "missing.txt").string() + "'");
}
