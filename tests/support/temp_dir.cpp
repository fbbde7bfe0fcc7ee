/*
 * Makes per-test temporary folders. mkdtemp creates a uniquely named folder, and the destructor
 * removes it unless a Google Test test is running and has failed. TempDirTest builds on this to
 * make folders and files inside the test's own folder.
 */
#include "tests/support/temp_dir.hpp"

#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "tests/support/files.hpp"

namespace tarnwick::test {

TempDir::TempDir(std::string_view prefix)
{
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder like " + pattern);
  }
  m_path = pattern;
}

TempDir::~TempDir()
{
  // With no test running, current_test_info() is null and the folder is removed.
  if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr
      && ::testing::Test::HasFailure()) {
    std::cerr << "The failed test's folder is kept: " << m_path.string() << '\n';
    return;
  }
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempDirTest::make_dir(const std::string& name) const
{
  std::filesystem::create_directories(dir() / name);
  return dir() / name;
}

std::filesystem::path TempDirTest::write(const std::filesystem::path& name,
                                         std::string_view bytes) const
{
  const std::filesystem::path path = dir() / name;
  write_file(path, bytes);
  return path;
}

} // namespace tarnwick::test
