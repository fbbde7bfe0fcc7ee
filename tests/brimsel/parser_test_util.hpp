#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tarnwick/brimsel/analysis/parser.hpp"

#include "tests/support/capture.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace tarnwick::brimsel::testing {

using tarnwick::test::captured;
using tarnwick::test::read_file;
using tarnwick::test::TempDir;
using tarnwick::test::write_file;

// A fresh folder per test; m_dir names it.
class TempDirTest : public tarnwick::test::TempDirTest
{
protected:
  // Writes `bytes` to `relative` under the folder; returns the path.
  std::string write(const std::string& relative, const std::string& bytes) const
  {
    return tarnwick::test::TempDirTest::write(relative, bytes).string();
  }

  // Parses `folder` (the test's own when empty); returns the console output.
  std::string parse(VBAParser& parser, const std::string& folder = {}) const
  {
    return captured([&] { parser.parse_files(folder.empty() ? m_dir : folder); });
  }

  const std::string m_dir = dir().string();
};

} // namespace tarnwick::brimsel::testing
