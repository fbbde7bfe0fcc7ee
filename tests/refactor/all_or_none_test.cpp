// A refactor lands in every module a rename reaches or in none: on the folder of two modules that
// share one global, each way a module can fail to be read or written, a kill between two
// rewrites, a full disk, a second refactor at the same time and a report made from elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tarnwick/brimsel/analysis/parser.hpp"
#include "tarnwick/brimsel/refactor/refactorer.hpp"
#include "tarnwick/files/journal.hpp"

#include "tests/support/capture.hpp"
#include "tests/support/files.hpp"
#include "tests/support/program.hpp"
#include "tests/support/small_tmpfs.hpp"
#include "tests/support/temp_dir.hpp"

namespace tarnwick::brimsel {
namespace {

namespace fs = std::filesystem;
using tarnwick::test::captured;
using tarnwick::test::Outcome;
using tarnwick::test::read_file;
using tarnwick::test::run_brimsel;
using tarnwick::test::shell_quoted;
using tarnwick::test::TempDir;
using tarnwick::test::write_file;

const std::string k_mod_a =
    "Attribute VB_Name = \"ModA\"\r\nOption Explicit\r\nPublic counter As "
    "Long\r\n\r\nPublic Sub Bump()\r\n    counter = counter + 1\r\nEnd Sub\r\n";
const std::string k_mod_b = "Attribute VB_Name = \"ModB\"\r\nOption Explicit\r\n\r\nPublic Sub "
                            "Show()\r\n    Debug.Print counter\r\nEnd Sub\r\n";
const std::string k_refused = "跳过无法安全应用的重命名: 'counter' -> 'g_Counter_lng' (Global "
                              "Variables 第 2 行, src/ModA.bas): 文件 ";

std::string renamed(const std::string& text)
{
  return std::regex_replace(text, std::regex("counter"), "g_Counter_lng");
}

// The folder `dir`/src with ModA.bas and ModB.bas, its dry run from `dir`, and every row of the
// report confirmed into `dir`/conf.xlsx (the dry-run report itself is removed from src).
void prepare(const fs::path& dir)
{
  write_file(dir / "src" / "ModA.bas", k_mod_a);
  write_file(dir / "src" / "ModB.bas", k_mod_b);
  const Outcome dry_run = run_brimsel({"src"}, "", dir);
  ASSERT_EQ(dry_run.status, 0) << dry_run.out;
  for (const auto& entry : fs::directory_iterator(dir / "src")) {
    if (entry.path().filename().string().starts_with("Brimsel_Report_")) {
      fs::copy_file(entry.path(), dir / "conf.xlsx");
      fs::remove(entry.path());
    }
  }
  const std::string confirm =
      "/usr/bin/python3 "
      + shell_quoted((fs::path(TARNWICK_TEST_DATA_DIR) / "refactor" / "e2e" / "confirm_rows.py"))
      + " " + shell_quoted(dir / "conf.xlsx") + " all";
  ASSERT_EQ(std::system(confirm.c_str()), 0);
}

// Both modules hold the old name or both the new one, and every backup holds its module's text
// before the run. Returns "old" or "new".
std::string agreed_state(const fs::path& src)
{
  const std::string a = read_file(src / "ModA.bas");
  const std::string b = read_file(src / "ModB.bas");
  for (const auto& entry : fs::directory_iterator(src)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".backup_") != std::string::npos && name.starts_with("Mod")
        && !name.starts_with("ModC")) {
      EXPECT_EQ(read_file(entry.path()), name.starts_with("ModA") ? k_mod_a : k_mod_b) << name;
    }
  }
  if (a == k_mod_a && b == k_mod_b) {
    return "old";
  }
  if (a == renamed(k_mod_a) && b == renamed(k_mod_b)) {
    return "new";
  }
  return "modules disagree";
}

std::size_t backups_in(const fs::path& src)
{
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(src)) {
    count += entry.path().filename().string().find(".backup_") != std::string::npos ? 1U : 0U;
  }
  return count;
}

// What runs the program as a user other than root, when the tests run as root: "" when they do
// not, nothing when no other user can be taken.
std::optional<std::string> as_other_user()
{
  if (::geteuid() != 0) {
    return "";
  }
  const std::string setpriv = "setpriv --reuid=nobody --regid=nogroup --clear-groups";
  if (std::system((setpriv + " true 2>/dev/null").c_str()) != 0) {
    return std::nullopt;
  }
  return setpriv;
}

// Lets the other user reach and write the folder, the modules and the report.
void open_to_everyone(const fs::path& dir)
{
  for (const fs::path& path : {dir, dir / "src"}) {
    fs::permissions(path, fs::perms::all);
  }
  for (const char* file : {"src/ModA.bas", "src/ModB.bas", "conf.xlsx"}) {
    fs::permissions(dir / file, fs::perms::owner_read | fs::perms::owner_write
                                    | fs::perms::group_read | fs::perms::group_write
                                    | fs::perms::others_read | fs::perms::others_write);
  }
}

TEST(AllOrNone, AModuleThatCannotBeReadHoldsTheGlobalBack)
{
  struct Case
  {
    const char* name;
    void (*spoil)(const fs::path& module);
    const char* reason;
    bool other_user;
  };
  const Case cases[] = {
      {"UTF-16",
       [](const fs::path& module) {
         write_file(module, std::string("\xFF\xFE"
                                        "A\0",
                                        4));
       },
       "UTF-16 text (byte-order mark FF FE) is not read: save the module as UTF-8", false},
      {"FIFO",
       [](const fs::path& module) {
         fs::remove(module);
         ASSERT_EQ(::mkfifo(module.c_str(), 0644), 0);
       },
       "Not a regular file: 'src/ModB.bas'", false},
      {"over the cap",
       [](const fs::path& module) { fs::resize_file(module, (std::uintmax_t{64} << 20) + 1); },
       "File too large: 'src/ModB.bas' holds 67108865 bytes, more than 67108864", false},
      {"no permission", [](const fs::path& module) { fs::permissions(module, fs::perms::none); },
       "[Errno 13] Permission denied: 'src/ModB.bas'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepare(dir.path());
    std::string prefix;
    if (c.other_user) {
      const std::optional<std::string> other = as_other_user();
      if (!other) {
        std::cout << "skipped (" << c.name << "): no user other than root can be taken\n";
        continue;
      }
      open_to_everyone(dir.path());
      prefix = *other;
    }
    c.spoil(dir.path() / "src" / "ModB.bas");

    for (const char* mode : {"dry-run", "refactor"}) {
      const Outcome run = run_brimsel({"src", mode, "conf.xlsx"}, "y\n", dir.path(), prefix);
      EXPECT_NE(run.out.find("\n解析文件 src/ModB.bas 时出错: " + std::string(c.reason) + "\n"),
                std::string::npos)
          << run.out;
      if (std::string(mode) == "refactor") {
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_NE(run.out.find("\n" + k_refused + "src/ModB.bas 不能修改 (" + c.reason + ")\n"),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(run.out.ends_with("\n重构应用失败\n")) << run.out;
      }
    }
    EXPECT_EQ(read_file(dir.path() / "src" / "ModA.bas"), k_mod_a);
    EXPECT_EQ(backups_in(dir.path() / "src"), 0U);
  }
}

// A folder below DIR that cannot be walked (here a path longer than the system takes, and, as
// a user other than root, one that may not be read) is named in both modes; in a refactor the
// global is held back, since its uses there are unknown, and the other renames are made.
TEST(AllOrNone, AFolderThatCannotBeWalkedIsNamedAndHoldsGlobalsBack)
{
  TempDir dir;
  // Another module with a rename of its own, confirmed too.
  write_file(dir.path() / "src" / "ModC.bas",
             "Private total As Long\nSub T()\n    total = 1\nEnd Sub\n");
  prepare(dir.path());
  const std::string deep_name(200, 'd');
  int fd = ::open((dir.path() / "src").c_str(), O_RDONLY | O_DIRECTORY);
  std::string deep = "src";
  while (deep.size() <= 4200) {
    ASSERT_EQ(::mkdirat(fd, deep_name.c_str(), 0755), 0);
    const int next = ::openat(fd, deep_name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    deep += "/" + deep_name;
  }
  ::close(fd);
  // The first folder whose path is too long.
  std::string too_long = "src";
  while (too_long.size() < 4096 - deep_name.size()) {
    too_long += "/" + deep_name;
  }
  too_long += "/" + deep_name;

  const Outcome dry_run = run_brimsel({"src"}, "", dir.path());
  EXPECT_EQ(dry_run.status, 0);
  const std::string named =
      "\n读取目录 " + too_long + " 时出错: [Errno 36] File name too long: '" + too_long + "'\n";
  EXPECT_NE(dry_run.out.find(named), std::string::npos) << dry_run.out.substr(0, 300);

  const Outcome run = run_brimsel({"src", "refactor", "conf.xlsx"}, "y\n", dir.path());
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.out.find(named), std::string::npos);
  EXPECT_NE(run.out.find("\n" + k_refused + too_long + " 不能修改 ([Errno 36] File name too long: '"
                         + too_long + "')\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("\n已修改文件: src/ModC.bas\n"), std::string::npos);
  EXPECT_NE(run.out.find("\n重构未完成: 1 个重命名因文件不能读取或修改而未应用\n"),
            std::string::npos);
  EXPECT_EQ(agreed_state(dir.path() / "src"), "old");
  EXPECT_EQ(std::system(("rm -rf " + shell_quoted(dir.path() / "src" / deep_name)).c_str()), 0);

  // A folder this user may not read.
  const std::optional<std::string> other = as_other_user();
  if (!other) {
    GTEST_SKIP() << "no user other than root can be taken";
  }
  open_to_everyone(dir.path());
  fs::create_directories(dir.path() / "src" / "locked");
  fs::permissions(dir.path() / "src" / "locked", fs::perms::none);
  const Outcome locked = run_brimsel({"src", "refactor", "conf.xlsx"}, "y\n", dir.path(), *other);
  EXPECT_EQ(locked.status, 2) << locked.out;
  EXPECT_NE(locked.out.find("\n读取目录 src/locked 时出错: [Errno 13] Permission denied: "
                            "'src/locked'\n"),
            std::string::npos)
      << locked.out;
  EXPECT_NE(locked.out.find("\n" + k_refused
                            + "src/locked 不能修改 ([Errno 13] Permission denied: 'src/locked')\n"),
            std::string::npos)
      << locked.out;
  EXPECT_EQ(agreed_state(dir.path() / "src"), "old");
}

// Every module the run will rewrite is checked before the first backup: one that this user may
// not write, one in a folder where no backup can be made, and one that is a symbolic link hold
// the global back, and nothing is written.
TEST(AllOrNone, AModuleThatCannotBeRewrittenHoldsTheGlobalBackBeforeAnythingIsWritten)
{
  {
    SCOPED_TRACE("symbolic link");
    TempDir dir;
    prepare(dir.path());
    write_file(dir.path() / "outside" / "ModB.bas", k_mod_b);
    fs::remove(dir.path() / "src" / "ModB.bas");
    fs::create_symlink("../outside/ModB.bas", dir.path() / "src" / "ModB.bas");
    const Outcome run = run_brimsel({"src", "refactor", "conf.xlsx"}, "y\n", dir.path());
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find("\n" + k_refused + "src/ModB.bas 不能修改 (符号链接)\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(read_file(dir.path() / "outside" / "ModB.bas"), k_mod_b);
    EXPECT_EQ(agreed_state(dir.path() / "src"), "old");
    EXPECT_EQ(backups_in(dir.path() / "src"), 0U);
  }
  const std::optional<std::string> other = as_other_user();
  if (!other) {
    GTEST_SKIP() << "no user other than root can be taken";
  }
  struct Case
  {
    const char* name;
    void (*spoil)(const fs::path& dir);
    const char* reason;
  };
  const Case cases[] = {
      {"read-only module",
       [](const fs::path& dir) {
         fs::permissions(dir / "src" / "ModB.bas", fs::perms::owner_read | fs::perms::others_read);
       },
       "[Errno 13] Permission denied: 'src/ModB.bas'"},
      {"read-only folder",
       [](const fs::path& dir) {
         fs::create_directories(dir / "src" / "sub");
         fs::rename(dir / "src" / "ModB.bas", dir / "src" / "sub" / "ModB.bas");
         fs::permissions(dir / "src" / "sub",
                         fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
       },
       "[Errno 13] Permission denied: 'src/sub'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepare(dir.path());
    open_to_everyone(dir.path());
    c.spoil(dir.path());
    const bool moved = fs::exists(dir.path() / "src" / "sub");
    const std::string module_b = moved ? "src/sub/ModB.bas" : "src/ModB.bas";
    const Outcome run = run_brimsel({"src", "refactor", "conf.xlsx"}, "y\n", dir.path(), *other);
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find("\n" + k_refused + module_b + " 不能修改 (" + c.reason + ")\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(read_file(dir.path() / "src" / "ModA.bas"), k_mod_a);
    EXPECT_EQ(read_file(dir.path() / module_b), k_mod_b);
    EXPECT_EQ(backups_in(dir.path() / "src"), 0U);
  }
}

// A run killed between two rewrites (here by a hook, in a child process, as kill -9 would) left
// ModA renamed and ModB not; the next refactor puts ModA back from its backup, names it, and
// then makes the renames of the report.
TEST(AllOrNone, AKillBetweenRewritesIsUndoneByTheNextRun)
{
  TempDir dir;
  prepare(dir.path());
  const fs::path src = dir.path() / "src";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::chdir(dir.path().c_str());
    VBAParser parser;
    VBTRefactorer refactorer(parser);
    captured([&] {
      parser.parse_files("src");
      refactorer.set_journal(fs::path("src") / k_refactor_journal_name);
      int replaced = 0;
      refactorer.set_before_replacing([&](const fs::path&) {
        if (++replaced == 2) {
          ::kill(::getpid(), SIGKILL);
        }
      });
      refactorer.add_change("global_variable",
                            {"src/ModA.bas", 3, "counter", "g_Counter_lng", "", ""});
      refactorer.apply_all_changes();
    });
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(read_file(src / "ModA.bas"), renamed(k_mod_a));
  EXPECT_EQ(read_file(src / "ModB.bas"), k_mod_b);
  ASSERT_TRUE(fs::exists(src / k_refactor_journal_name));

  const Outcome run = run_brimsel({"src", "refactor", "conf.xlsx"}, "y\n", dir.path());
  EXPECT_EQ(run.status, 0) << run.out;
  const std::regex backup(R"(ModA\.bas\.backup_\d{8}_\d{6}(_\d+)?)");
  const std::string out = std::regex_replace(run.out, backup, "ModA.bas.backup_X");
  EXPECT_TRUE(out.starts_with(
      "开始处理目录: src\n模式: refactor\n发现未完成的重构记录: "
      "src/.brimsel-refactor.journal，先从备份恢复它修改过的文件\n"
      "已从备份恢复文件: src/ModA.bas (src/ModA.bas.backup_X)\n找到 2 个 .bas 文件\n"))
      << run.out;
  EXPECT_NE(run.out.find("\n重构应用成功！\n"), std::string::npos) << run.out;
  EXPECT_EQ(agreed_state(src), "new");
  EXPECT_EQ(backups_in(src), 4U);
  EXPECT_FALSE(fs::exists(src / k_refactor_journal_name));
}

// Putting back a killed run's modules: one that holds the journal's new text gets its backup's
// again, one that holds its backup's text is left alone silently, one changed by hand since is
// named and left alone; a module that cannot be put back keeps the journal for the next run.
TEST(AllOrNone, PuttingBackAKilledRunTouchesOnlyWhatItWrote)
{
  TempDir dir;
  const fs::path journal = dir.path() / k_refactor_journal_name;
  write_file(dir.path() / "a.bas.backup_1", "a old");
  write_file(dir.path() / "b.bas.backup_1", "b old");
  write_file(dir.path() / "c.bas.backup_1", "c old");
  write_file(dir.path() / "a.bas", "a new");
  write_file(dir.path() / "b.bas", "b old");
  write_file(dir.path() / "c.bas", "c by hand");
  const auto entry = [](const std::string& name, const std::string& text) {
    return files::JournalEntry{name, name + ".backup_1", text.size(), files::content_hash(text)};
  };
  files::write_journal(journal,
                       {entry("a.bas", "a new"), entry("b.bas", "b new"), entry("c.bas", "c new")});
  bool restored = false;
  std::string out = captured([&] { restored = restore_unfinished_refactor(journal); });
  EXPECT_TRUE(restored);
  const std::string a = (dir.path() / "a.bas").string();
  EXPECT_EQ(out, "发现未完成的重构记录: " + journal.string()
                     + "，先从备份恢复它修改过的文件\n已从备份恢复文件: " + a + " (" + a
                     + ".backup_1)\n文件在未完成的重构之后已被修改，不从备份恢复: "
                     + (dir.path() / "c.bas").string() + "\n");
  EXPECT_EQ(read_file(dir.path() / "a.bas"), "a old");
  EXPECT_EQ(read_file(dir.path() / "b.bas"), "b old");
  EXPECT_EQ(read_file(dir.path() / "c.bas"), "c by hand");
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(read_file(dir.path() / "a.bas.backup_1"), "a old");

  // Its backup gone, a rewritten module cannot be put back: the journal stays.
  write_file(dir.path() / "a.bas", "a new");
  fs::remove(dir.path() / "a.bas.backup_1");
  files::write_journal(journal, {entry("a.bas", "a new")});
  out = captured([&] { restored = restore_unfinished_refactor(journal); });
  EXPECT_FALSE(restored);
  EXPECT_NE(out.find("\n恢复文件失败 " + a + ": "), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_EQ(read_file(dir.path() / "a.bas"), "a new");
}

// The folder is a small file system that holds the backups but not ModB's new text beside its
// old one: ModA, already rewritten, is put back, and the run ends with status 3.
TEST(AllOrNone, AFullDiskMidWayPutsEveryModuleBack)
{
  TempDir dir;
  const tarnwick::test::SmallTmpfs small(dir.path() / "src", 10 * 4096);
  if (!small.mounted()) {
    GTEST_SKIP() << small.why_not();
  }
  // ModB takes three pages: its new text does not fit beside it once the backups are written.
  std::string mod_b = k_mod_b;
  mod_b.insert(mod_b.find("End Sub"), std::string(3 * 4096 - 200 - mod_b.size(), '\'') + "\r\n");
  prepare(dir.path());
  write_file(dir.path() / "src" / "ModB.bas", mod_b);
  // The dry run above read the short ModB; this one reads the long one (and its report goes).
  const Outcome dry_run = run_brimsel({"src"}, "", dir.path());
  ASSERT_EQ(dry_run.status, 0);
  for (const auto& entry : fs::directory_iterator(dir.path() / "src")) {
    if (entry.path().filename().string().starts_with("Brimsel_Report_")) {
      fs::remove(entry.path());
    }
  }

  const Outcome run = run_brimsel({"src", "refactor", "conf.xlsx"}, "y\n", dir.path());
  EXPECT_EQ(run.status, 3) << run.out;
  const std::regex noise(R"((backup_\d{8}_\d{6})|(\.[0-9a-f]{16}\.tmp))");
  const std::string out = std::regex_replace(run.out, noise, "X");
  EXPECT_NE(out.find("\n已修改文件: src/ModA.bas\n  - 更新了 1 个变量名的所有引用\n写入文件失败 "
                     "src/ModB.bas: [Errno 28] No space left on device: '"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(out.ends_with("/src/.ModB.basX'\n已从备份恢复文件: src/ModA.bas "
                            "(src/ModA.bas.X)\n重构已撤销: 1 个已修改的文件已从备份恢复\n"
                            "重构未完成: 2 个文件未能修改\n"))
      << run.out;
  EXPECT_EQ(read_file(dir.path() / "src" / "ModA.bas"), k_mod_a);
  EXPECT_EQ(read_file(dir.path() / "src" / "ModB.bas"), mod_b);
  EXPECT_EQ(backups_in(dir.path() / "src"), 2U);
  EXPECT_FALSE(fs::exists(dir.path() / "src" / k_refactor_journal_name));
}

// One refactor at a time: a second one while the folder is held changes nothing (status 3); a
// lock whose holder was killed does not block.
TEST(AllOrNone, ASecondRefactorOfTheFolderChangesNothing)
{
  TempDir dir;
  prepare(dir.path());
  {
    const files::FolderLock held(dir.path() / "src");
    ASSERT_TRUE(held.held());
    // Also through another spelling of the folder.
    const Outcome run = run_brimsel({"./src/", "refactor", "conf.xlsx"}, "y\n", dir.path());
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "开始处理目录: ./src/\n模式: refactor\n另一个重构正在处理目录 './src/'，"
                       "本次未做任何修改\n");
    EXPECT_EQ(agreed_state(dir.path() / "src"), "old");
    EXPECT_EQ(backups_in(dir.path() / "src"), 0U);
  }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const files::FolderLock held(dir.path() / "src");
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  const Outcome run = run_brimsel({"src", "refactor", "conf.xlsx"}, "y\n", dir.path());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(agreed_state(dir.path() / "src"), "new");
}

// A report names its modules however the folder was written when it was made: from another
// working folder, by its absolute path, through a link to it.
TEST(AllOrNone, AReportAppliesHoweverTheFolderWasWritten)
{
  struct Case
  {
    const char* name;
    const char* dry_run_in;  // working folder of the dry run, below the test's folder
    std::string dry_run_dir; // DIR as the dry run is given it
    const char* refactor_in;
    std::string refactor_dir;
  };
  TempDir outer;
  const std::string absolute = (outer.path() / "t" / "src").string();
  const Case cases[] = {
      {"relative from another folder", "work", "../src", "", "src"},
      {"relative, applied from below", "", "src", "work", "../src"},
      {"absolute, applied through a link", "work", absolute, "", "link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = outer.path() / "t";
    fs::remove_all(dir);
    write_file(dir / "src" / "ModA.bas", k_mod_a);
    write_file(dir / "src" / "ModB.bas", k_mod_b);
    fs::create_directories(dir / "work");
    fs::create_directory_symlink("src", dir / "link");
    const Outcome dry_run = run_brimsel({c.dry_run_dir}, "", dir / c.dry_run_in);
    ASSERT_EQ(dry_run.status, 0) << dry_run.out;
    std::string report;
    for (const auto& entry : fs::directory_iterator(dir / "src")) {
      if (entry.path().filename().string().starts_with("Brimsel_Report_")) {
        report = entry.path().filename().string();
      }
    }
    const std::string confirm =
        "/usr/bin/python3 "
        + shell_quoted((fs::path(TARNWICK_TEST_DATA_DIR) / "refactor" / "e2e" / "confirm_rows.py"))
        + " " + shell_quoted(dir / "src" / report) + " all";
    ASSERT_EQ(std::system(confirm.c_str()), 0);
    const Outcome run = run_brimsel({c.refactor_dir, "refactor", c.refactor_dir + "/" + report},
                                    "y\n", dir / c.refactor_in);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("跳过未解析的文件"), std::string::npos) << run.out;
    EXPECT_EQ(agreed_state(dir / "src"), "new");
  }
}

} // namespace
} // namespace tarnwick::brimsel
