/*
 * Checks that Morvane reads a DC spec sheet from a temporary folder through a %20-escaped path,
 * gives its version and table, and reports a missing file with FileNotFoundError.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tarnwick/morvane/morvane.hpp"
#include "tarnwick/text/error.hpp"

#include "tests/support/temp_dir.hpp"
#include "tests/support/throws.hpp"

namespace fs = std::filesystem;
using tarnwick::morvane::Morvane;

TEST(Morvane, ReadsThroughTheSpecReader)
{
  const tarnwick::test::TempDir temp;
  const fs::path& dir = temp.path();
  // The sheet uses CR LF ends; the two heading rows join into the key "SELECTOR VAL", and names
  // and values come back upper-cased, so "vdd" becomes "VDD".
  std::ofstream(dir / "DC Specs A.txt", std::ios::binary)
      << "DTSpecSheet,version=3.0:x\tspecs\r\n\r\n\t\t\tSelector\t\r\n\t\t\tVal\t\r\n"
         "\tvdd\t\tmin\t\r\n";

  Morvane reader;
  reader.read_dc_spec((dir / "DC%20Specs%20A.txt").string(), "UltraFLEX");
  EXPECT_EQ(reader.get_spec_version(), "3.0");
  EXPECT_EQ(reader.get_dc_info(), reader.get_info());
  EXPECT_EQ(reader.get_dc_info()->at("VDD").at("SELECTOR VAL"), "MIN");
  EXPECT_THROW_MESSAGE(reader.read_dc_spec((dir / "missing.txt").string(), "UltraFLEX"),
                       tarnwick::FileNotFoundError,
                       "No such file or directory: '" + (dir / "missing.txt").string() + "'");
}
