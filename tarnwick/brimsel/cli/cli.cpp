#include "tarnwick/brimsel/cli/cli.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "tarnwick/brimsel/analysis/parser.hpp"
#include "tarnwick/brimsel/analysis/source_file.hpp"
#include "tarnwick/brimsel/parvine/report_loader.hpp"
#include "tarnwick/brimsel/refactor/refactorer.hpp"
#include "tarnwick/files/journal.hpp"
#include "tarnwick/files/temporary.hpp"
#include "tarnwick/text/number.hpp"
#include "tarnwick/text/printed.hpp"
#include "tarnwick/text/unicode.hpp"

namespace tarnwick::brimsel {

namespace {

using text::print_line;

const std::string k_usage_line = "用法: brimsel <目录路径> [模式] [报告路径]";
const std::string k_refactor_usage_line = "用法: brimsel <目录路径> refactor <报告路径>";
const std::string k_dry_run_mode_line = "  dry-run  - 仅检查并生成报告 (默认)";
const std::string k_report_failed = "生成报告时出错: ";
const std::string k_what_it_does =
    "brimsel checks the names in the VBA modules (.bas) under a folder against the VBT naming "
    "rules, writes a dry-run report with a suggested name per issue, and applies the renames "
    "confirmed in that report.";

constexpr int k_bar_width = 30;
constexpr int k_last_stage = 90;

// Whether anything (a folder, a file, ...) is found at `path`; the empty text never is.
bool path_exists(const std::string& path)
{
  if (path.empty()) {
    return false;
  }
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(path), error);
}

// Where a refactor of `directory_path` keeps the journal of its rewrites.
std::filesystem::path journal_path(const std::string& directory_path)
{
  return std::filesystem::path(directory_path) / k_refactor_journal_name;
}

void print_usage()
{
  print_line(k_usage_line);
  print_line("模式:");
  print_line(k_dry_run_mode_line);
  print_line("  refactor - 使用已有报告进行重构，不生成新报告");
  print_line("报告路径:");
  print_line("  在refactor模式下，指定dry-run模式生成的Excel报告路径");
  print_line("退出状态:");
  print_line("  0 - 全部完成（在提示时取消也是 0）");
  print_line("  1 - 参数错误");
  print_line("  2 - 没有应用任何修改");
  print_line("  3 - 有文件或报告未能写入");
}

// Whether the report's progress bar on standard error stays on a line of its own: standard error
// is a terminal, and the lines printed on standard output cannot land inside the bar, since
// standard output is that same terminal or neither a terminal nor a pipe (a file). Through a
// pipe (`| tee`) they may reach the terminal while the bar is drawn.
bool bar_stays_on_its_line()
{
  struct stat out
  {};
  struct stat err
  {};
  if (isatty(STDERR_FILENO) != 1 || fstat(STDERR_FILENO, &err) != 0
      || fstat(STDOUT_FILENO, &out) != 0) {
    return false;
  }
  if (isatty(STDOUT_FILENO) == 1) {
    return out.st_rdev == err.st_rdev;
  }
  return !S_ISFIFO(out.st_mode) && !S_ISSOCK(out.st_mode);
}

// Whether a ".bas" module (any case, as the parser finds them) lies anywhere under `folder`.
bool holds_modules(const std::string& folder)
{
  std::vector<std::string> modules;
  find_source_files(
      folder, [](const std::string& name) { return text::lower(name).ends_with(".bas"); }, modules);
  return !modules.empty();
}

void print_invalid_mode(const std::string& mode)
{
  print_line("错误：无效的模式 '" + mode + "'");
  print_line("支持的模式:");
  print_line(k_dry_run_mode_line);
  print_line("  refactor - 使用已有报告进行重构");
  print_line(k_usage_line);
}

void print_counts(const VBAParser& parser)
{
  print_line("解析完成！");
  for (const std::string& line : found_count_lines(parser)) {
    print_line(line);
  }
}

void run_dry_run(const ReportLibrary& writer, const VBAParser& parser,
                 const std::string& directory_path, const std::filesystem::path& scratch_folder)
{
  ProgressBar bar(std::cerr);
  ProgressCallback update_progressbar = [](int) {};
  if (bar_stays_on_its_line()) {
    update_progressbar = [&bar](int value) { bar.update(value); };
  }
  const std::string path =
      writer.generate_dry_run_report(update_progressbar, parser, directory_path, scratch_folder);
  bar.finish();
  print_line("\n✓ Dry-run报告已生成: " + path);
  print_line("\n请查看报告并确认修改，然后使用refactor模式应用修改");
}

// Refactor mode after its argument checks: the confirmation prompt, then the renames confirmed
// in the report and the refactor report of what was rewritten, also when some files failed.
// Returns the exit status.
int run_refactor(const ReportLibrary& writer, const VBAParser& parser,
                 const std::string& directory_path, const std::string& report_path,
                 const std::filesystem::path& scratch_folder)
{
  print_line("使用已有报告: " + report_path);
  std::cout << "\n是否继续自动重构？(y/N): " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) {
    print_line(k_report_failed + "EOF when reading a line");
    return k_exit_nothing_applied;
  }
  if (text::lower(text::strip(answer)) != "y") {
    print_line("重构已取消");
    return k_exit_success;
  }
  VBTRefactorer refactorer(parser);
  refactorer.set_journal(journal_path(directory_path));
  const ApplyResult result = refactorer.apply_changes_from_excel(report_path);
  if (result.rewritten == 0 && result.failed == 0) {
    print_line("重构应用失败");
    return k_exit_nothing_applied;
  }
  const auto count = [](std::size_t n) { return text::format_int(static_cast<std::int64_t>(n)); };
  const std::size_t failed = result.failed + result.not_parsed;
  if (failed > 0) {
    print_line("重构未完成: " + count(failed) + " 个文件未能修改");
  } else if (result.held_back > 0) {
    print_line("重构未完成: " + count(result.held_back) + " 个重命名因文件不能读取或修改而未应用");
  } else {
    print_line("重构应用成功！");
  }
  if (result.rewritten > 0) {
    const std::string path = writer.generate_refactor_report(refactorer.applied_changes(),
                                                             directory_path, scratch_folder);
    print_line("✓ 重构报告已生成: " + path);
  }
  return failed == 0 && result.held_back == 0 ? k_exit_success : k_exit_failed;
}

} // namespace

ProgressBar::ProgressBar(std::ostream& out) : m_out(out)
{}

ProgressBar::~ProgressBar()
{
  try {
    finish();
  } catch (...) {
    // A stream that fails while the bar is put away has nothing more to show.
  }
}

void ProgressBar::update(int value)
{
  const int stage = std::clamp(value, 0, k_last_stage);
  const int filled = stage * k_bar_width / k_last_stage;
  const int percent = stage * 100 / k_last_stage;
  m_out << '\r' << '[' << std::string(static_cast<std::size_t>(filled), '#')
        << std::string(static_cast<std::size_t>(k_bar_width - filled), '.') << "] "
        << text::format_int(percent) << '%';
  m_open = true;
  if (stage == k_last_stage) {
    finish();
  } else {
    m_out << std::flush;
  }
}

void ProgressBar::finish()
{
  if (m_open) {
    m_out << std::endl;
    m_open = false;
  }
}

int run_command_line(const std::vector<std::string>& args)
{
  if (args.empty()) {
    print_usage();
    return k_exit_usage;
  }
  // A folder named so is given as ./--help.
  if (args[0] == "--help" || args[0] == "-h") {
    print_line(k_what_it_does);
    print_usage();
    return k_exit_success;
  }
  if (args[0] == "--version") {
    print_line("brimsel " TARNWICK_VERSION);
    return k_exit_success;
  }
  const std::string& directory_path = args[0];
  const std::string mode = args.size() > 1 ? args[1] : std::string("dry-run");
  std::optional<std::string> report_path;
  if (args.size() > 2 && !args[2].empty()) {
    report_path = args[2];
  }

  if (!path_exists(directory_path)) {
    print_line("错误：目录 '" + directory_path + "' 不存在");
    return k_exit_usage;
  }
  if (std::error_code error; !std::filesystem::is_directory(directory_path, error)) {
    print_line("错误：'" + directory_path + "' 不是目录");
    return k_exit_usage;
  }
  if (!holds_modules(directory_path)) {
    print_line("错误：目录 '" + directory_path + "' 下没有找到 .bas 模块");
    return k_exit_usage;
  }
  print_line("开始处理目录: " + directory_path);
  print_line("模式: " + mode);

  // A refactor holds the folder for its whole run, and first undoes one that was killed
  // half-way, before it reads a module.
  std::optional<files::FolderLock> lock;
  if (mode == "refactor") {
    try {
      lock.emplace(directory_path);
    } catch (const std::exception& error) {
      print_line(k_report_failed + error.what());
      return k_exit_failed;
    }
    if (!lock->held()) {
      print_line("另一个重构正在处理目录 '" + directory_path + "'，本次未做任何修改");
      return k_exit_failed;
    }
    if (!restore_unfinished_refactor(journal_path(directory_path))) {
      print_line("未完成的重构未能撤销，本次未做任何修改");
      return k_exit_failed;
    }
  }

  VBAParser parser;
  parser.parse_files(directory_path);
  print_counts(parser);

  // The stops below return their status; only report failures reach the handlers.
  try {
    const ReportLibrary& writer = ReportLibrary::load();
    // The workbook library's scratch files go here, so that an interrupted run leaves none.
    const files::TemporaryFolder scratch("brimsel");
    if (mode == "dry-run") {
      run_dry_run(writer, parser, directory_path, scratch.path());
      return k_exit_success;
    }
    if (mode == "refactor") {
      if (!report_path) {
        print_line("错误：refactor模式需要指定报告路径");
        print_line(k_refactor_usage_line);
        return k_exit_usage;
      }
      if (!path_exists(*report_path)) {
        print_line("错误：指定的报告文件 '" + *report_path + "' 不存在");
        return k_exit_usage;
      }
      return run_refactor(writer, parser, directory_path, *report_path, scratch.path());
    }
    print_invalid_mode(mode);
    return k_exit_usage;
  } catch (const ReportImportError& error) {
    print_line(std::string("无法导入Excel报告生成器: ") + error.what());
    print_line(std::string("请安装所需依赖: ") + k_install_command);
  } catch (const std::exception& error) {
    print_line(k_report_failed + error.what());
  }
  return k_exit_failed;
}

} // namespace tarnwick::brimsel
