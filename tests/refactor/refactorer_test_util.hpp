#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "tarnwick/brimsel/analysis/parser.hpp"
#include "tarnwick/brimsel/refactor/refactorer.hpp"

#include "tests/support/capture.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace tarnwick::brimsel::testing {

namespace fs = std::filesystem;
using tarnwick::test::captured;
using tarnwick::test::read_file;
using tarnwick::test::write_file;

// One clock reading for every stamp, so that two runs fall into the same second.
inline RefactorClock fixed_clock()
{
  return [] { return std::chrono::system_clock::from_time_t(1'800'000'000); };
}

// While it lives, no file that this process writes grows past `bytes`, as on a full disk: such a
// write fails with EFBIG ("File too large") instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
  explicit FileSizeLimit(rlim_t bytes)
  {
    if (::getrlimit(RLIMIT_FSIZE, &m_old) != 0) {
      throw std::runtime_error("getrlimit failed");
    }
    m_old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ::signal(SIGXFSZ, m_old_handler);
      throw std::runtime_error("setrlimit failed");
    }
  }
  ~FileSizeLimit()
  {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_old_handler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit m_old{};
  sighandler_t m_old_handler = SIG_DFL;
};

// A fresh folder per test (m_dir names it) with what the refactorer tests need besides.
class RefactorTest : public tarnwick::test::TempDirTest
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

  std::string path(const std::string& relative) const { return m_dir + "/" + relative; }

  static std::string read(const std::string& file) { return read_file(file); }

  // Names of the entries of `folder`, sorted.
  static std::vector<std::string> entries(const std::string& folder)
  {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  const std::string m_dir = dir().string();
};

} // namespace tarnwick::brimsel::testing
