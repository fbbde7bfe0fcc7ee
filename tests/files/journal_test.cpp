#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tarnwick/files/journal.hpp"

#include "test_util.hpp"

namespace tarnwick::files::test {
namespace {

namespace fs = std::filesystem;

class JournalTest : public TempDirTest
{};

// Names of any bytes read back as written; a journal cut anywhere, or with a byte changed in its
// frame, is not one; no file is no journal; a second write replaces the first in one step.
TEST_F(JournalTest, ReadsBackWhatWasWrittenAndNothingElse)
{
  const fs::path path = dir() / ".journal";
  EXPECT_EQ(read_journal(path), std::nullopt);
  const std::vector<JournalEntry> written{
      {"a.bas", "a.bas.backup_20270101_000000", 12, content_hash("new text")},
      {"sub/名 with\nline end 12\n", "/abs/b.bas.backup_1", 0, 0xffffffffffffffffULL},
  };
  write_journal(path, written);
  EXPECT_EQ(read_journal(path), written);
  EXPECT_EQ(entries(dir()), std::set<std::string>{".journal"}); // no temporary file left

  const std::string text = read_file(path);
  for (std::size_t cut = 0; cut < text.size(); ++cut) {
    EXPECT_EQ(parse_journal(text.substr(0, cut)), std::nullopt) << cut;
  }
  EXPECT_EQ(parse_journal(text + "x"), std::nullopt);
  std::string wrong_length = text;
  wrong_length[wrong_length.find("\n5\n") + 1] = '6';
  EXPECT_EQ(parse_journal(wrong_length), std::nullopt);
  write(".broken", text.substr(0, text.size() - 1));
  EXPECT_EQ(error_of([&] { read_journal(dir() / ".broken"); }),
            "cannot read journal '" + (dir() / ".broken").string() + "': not a whole journal");

  write_journal(path, {written[0]});
  EXPECT_EQ(read_journal(path), std::vector<JournalEntry>{written[0]});
  remove_journal(path);
  remove_journal(path);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(JournalTest, OneLockOnAFolderAtATime)
{
  std::optional<FolderLock> first(std::in_place, dir());
  EXPECT_TRUE(first->held());
  EXPECT_FALSE(FolderLock(dir()).held());
  first.reset();
  EXPECT_TRUE(FolderLock(dir()).held());
  EXPECT_EQ(error_of([&] { FolderLock(dir() / "missing"); }),
            "cannot lock folder '" + (dir() / "missing").string() + "': No such file or directory");
}

} // namespace
} // namespace tarnwick::files::test
