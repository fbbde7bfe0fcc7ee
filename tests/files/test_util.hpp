#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "tarnwick/text/error.hpp"

#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace tarnwick::files::test {

using tarnwick::test::read_file;
using tarnwick::test::TempDirTest;
using tarnwick::test::write_file;

// The names in `folder`, sorted.
inline std::set<std::string> entries(const std::filesystem::path& folder)
{
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The text of the tarnwick::Error that `call` throws ("" when none).
inline std::string error_of(const std::function<void()>& call)
{
  try {
    call();
  } catch (const tarnwick::Error& e) {
    return e.what();
  }
  return "";
}

} // namespace tarnwick::files::test
