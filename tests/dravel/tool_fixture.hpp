#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

using tarnwick::test::read_file;

// A fresh temporary folder per test, and PATH with the build's bin/ (where patinfo is) first.
class ToolDir : public tarnwick::test::TempDirTest
{
protected:
  void SetUp() override
  {
    if (const char* path = std::getenv("PATH")) {
      m_old_path = path;
    }
    set_path(std::string(TARNWICK_BUILD_DIR "/bin:") + m_old_path.value_or(""));
  }

  void TearDown() override
  {
    if (m_old_path) {
      setenv("PATH", m_old_path->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

  static void set_path(const std::string& path) { setenv("PATH", path.c_str(), 1); }

  std::optional<std::string> m_old_path;
};
