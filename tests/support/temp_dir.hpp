#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes, unless the running test has failed: then the folder stays for a look and its path
// goes to standard error.
class TempDir
{
public:
  explicit TempDir(std::string_view prefix = "tarnwick-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }

private:
  std::filesystem::path m_path;
};

// A fresh folder per test (made before the test's constructor body runs), kept when it fails.
class TempDirTest : public ::testing::Test
{
protected:
  const std::filesystem::path& dir() const { return m_temp.path(); }

  // The folder `name` below the test's folder, made with its parents.
  std::filesystem::path make_dir(const std::string& name) const;

  // Writes `bytes` to `name` below the test's folder, making its folders; returns its path.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const;

private:
  TempDir m_temp;
};

} // namespace tarnwick::test
