/*
 * Checks that TemporaryFolder creates a folder under the given parent whose name starts with the
 * given prefix and a dash, and removes it when the object goes out of scope. When the parent is
 * missing, the constructor throws an Error whose text is the given message prefix followed by the
 * system error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tarnwick/files/temporary.hpp"
#include "tarnwick/text/error.hpp"

namespace tarnwick::files {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryFolderTest, MakesItsFolderBelowAParentAndRemovesIt)
{
  const TemporaryFolder parent("tarnwick-files");
  fs::path made;
  {
    // A trailing slash on the parent still leaves the new folder directly below that parent.
    const TemporaryFolder child(parent.path().string() + "/", "device", "unused: ");
    made = child.path();
    EXPECT_EQ(made.parent_path(), parent.path());
    EXPECT_TRUE(made.filename().string().starts_with("device-"));
    EXPECT_TRUE(fs::is_directory(made));
  }
  EXPECT_FALSE(fs::exists(made));

  const std::string missing = (parent.path() / "missing").string();
  try {
    const TemporaryFolder child(missing, "device", "no folder in " + missing + ": ");
    FAIL() << "made " << child.path();
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "no folder in " + missing + ": No such file or directory");
  }
}

} // namespace
} // namespace tarnwick::files
