#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tarnwick/olvent/olvent.hpp"
#include "tarnwick/olvent/screen.hpp"

namespace {

using tarnwick::olvent::LineBuffer;
using tarnwick::olvent::LogMark;
using tarnwick::olvent::ProgressBar;
using tarnwick::olvent::Redirect;
using tarnwick::olvent::Screen;
using tarnwick::olvent::Verbosity;

// Two files standing in for the output and the error output of a screen.
class Outputs
{
public:
  Outputs() : m_out(std::tmpfile()), m_err(std::tmpfile()) {}
  ~Outputs()
  {
    std::fclose(m_out);
    std::fclose(m_err);
  }
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  int out() const { return fileno(m_out); }
  int err() const { return fileno(m_err); }
  std::string out_text() const { return text_of(m_out); }
  std::string err_text() const { return text_of(m_err); }

private:
  static std::string text_of(std::FILE* file)
  {
    std::string text;
    char buffer[4096];
    for (ssize_t got;
         (got = pread(fileno(file), buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
      text.append(buffer, static_cast<std::size_t>(got));
    return text;
  }

  std::FILE* m_out;
  std::FILE* m_err;
};

// What the engine logs and prints around a failed flow row, a failed sheet read and a missing
// instance, and what a reader prints by itself.
void feed(Screen& screen)
{
  screen.log("Parse Job: A", LogMark::job_begins());
  screen.printed("a reader's note");
  screen.log("Error found in power process:", LogMark::error());
  screen.log("No such file or directory: 'Levels.txt'", LogMark::error_detail());
  screen.log("0 - {'Opcode': 'Test'}", LogMark::error_detail());
  screen.printed("0 {'Opcode': 'Test'}");
  screen.log("Error: cannot read Inst.txt, please check it!", LogMark::error());
  screen.printed("No such file or directory: 'Inst.txt'");
  screen.log("Info: cannot found I in Test Instance, please check.", LogMark::plain());
  screen.printed("Info: cannot found I in Test Instance, please check.");
  screen.printed("");
  screen.log("Cannot find power pin name in pin level file!", LogMark::warning());
  screen.log("Power pin name is: VDD", LogMark::warning_detail());
}

TEST(Screen, ShowsEveryLineOnceAndQuietOnlyTheWholeReports)
{
  Outputs every;
  Screen loud(Verbosity::every_line, ProgressBar::hidden, every.out(), every.err());
  feed(loud);
  EXPECT_EQ(every.out_text(), "Parse Job: A\n"
                              "a reader's note\n"
                              "Error found in power process:\n"
                              "No such file or directory: 'Levels.txt'\n"
                              "0 - {'Opcode': 'Test'}\n"
                              "Error: cannot read Inst.txt, please check it!\n"
                              "No such file or directory: 'Inst.txt'\n"
                              "Info: cannot found I in Test Instance, please check.\n"
                              "\n"
                              "Cannot find power pin name in pin level file!\n"
                              "Power pin name is: VDD\n");
  EXPECT_EQ(every.err_text(), "");

  // Quiet: every line of each report, whatever its first word, and the printed reason of a
  // report; nothing of the rest but the line that began the job of a report, once, before the
  // job's first report; none for a job without a report.
  Outputs few;
  Screen quiet(Verbosity::quiet, ProgressBar::hidden, few.out(), few.err());
  feed(quiet);
  quiet.log("Parse Job: B", LogMark::job_begins());
  quiet.log("Parse Job: C", LogMark::job_begins());
  quiet.log("Warning: no test instance found", LogMark::warning());
  quiet.log("开始处理目录中的BAS文件: dev", LogMark::vbt_check_begins());
  quiet.log("An exception occurred!Please check!!!", LogMark::error());
  quiet.log("no report library", LogMark::error_detail());
  quiet.out("/out/Olvent.xlsm\n");
  EXPECT_EQ(few.err_text(), "Parse Job: A\n"
                            "Error found in power process:\n"
                            "No such file or directory: 'Levels.txt'\n"
                            "0 - {'Opcode': 'Test'}\n"
                            "Error: cannot read Inst.txt, please check it!\n"
                            "No such file or directory: 'Inst.txt'\n"
                            "Cannot find power pin name in pin level file!\n"
                            "Power pin name is: VDD\n"
                            "Parse Job: C\n"
                            "Warning: no test instance found\n"
                            "开始处理目录中的BAS文件: dev\n"
                            "An exception occurred!Please check!!!\n"
                            "no report library\n");
  EXPECT_EQ(few.out_text(), "/out/Olvent.xlsm\n");
  // Each report counts once, by its first line.
  EXPECT_EQ(quiet.error_reports(), 3u);
  EXPECT_EQ(quiet.warning_reports(), 2u);
  EXPECT_EQ(loud.error_reports(), 2u);
  EXPECT_EQ(loud.warning_reports(), 1u);
}

// The bar as it is drawn at `percent` with the stage `stage`.
std::string bar(int percent, const std::string& stage)
{
  const int filled = percent * 40 / 100;
  return "\r[" + std::string(static_cast<std::size_t>(filled), '#')
         + std::string(static_cast<std::size_t>(40 - filled), ' ') + "] " + std::to_string(percent)
         + "%" + (stage.empty() ? "" : "  " + stage) + "\033[K";
}

TEST(Screen, ShowsTheProgressOfTheWholeRunAndClearsItsLineAtTheEnd)
{
  Outputs outputs;
  Screen screen(Verbosity::every_line, ProgressBar::shown, outputs.out(), outputs.err());
  // Two jobs and the VBT check: a third of the bar each.
  screen.set_run(2, true);
  screen.progress(0);
  screen.progress(1); // still 0% of the run: nothing new to draw
  // The mark moves the stage on, not the text.
  screen.log("Parse Job: A", LogMark::job_begins());
  screen.log("Parse Job: not a job", LogMark::plain());
  screen.progress(60);
  screen.progress(100);
  screen.progress(1); // the next job's first value, before its first line: the bar stays
  screen.log("Parse Job: B", LogMark::job_begins());
  screen.progress(50);
  screen.progress(100);
  screen.progress(95); // the pattern map sheet after the last job
  screen.progress(0);  // the VBT check starts
  screen.log("VBT", LogMark::vbt_check_begins());
  screen.progress(40);
  screen.progress(140);
  screen.finish();
  // A signal that ends the run after the bar was cleared writes nothing.
  tarnwick::olvent::end_bar_line();
  const std::string clear = "\r\033[K";
  EXPECT_EQ(outputs.err_text(),
            bar(0, "job 1 of 2") + clear + bar(0, "job 1 of 2") + clear + bar(0, "job 1 of 2")
                + bar(20, "job 1 of 2") + bar(33, "job 1 of 2") + clear + bar(33, "job 2 of 2")
                + bar(50, "job 2 of 2") + bar(66, "job 2 of 2") + clear + bar(66, "VBT check")
                + bar(80, "VBT check") + bar(100, "VBT check") + clear);
  EXPECT_EQ(outputs.out_text(), "Parse Job: A\nParse Job: not a job\nParse Job: B\nVBT\n");

  // One that comes while the bar is drawn clears its line.
  Outputs ended;
  Screen drawn(Verbosity::every_line, ProgressBar::shown, ended.out(), ended.err());
  drawn.progress(10);
  tarnwick::olvent::end_bar_line();
  EXPECT_EQ(ended.err_text(), bar(10, "") + clear);
}

// A pseudo-terminal of `columns` columns: the terminal a program writes to, and the other side,
// which reads what the terminal shows (raw: line ends pass unchanged).
class Terminal
{
public:
  explicit Terminal(unsigned short columns = 80)
  {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    if (openpty(&m_shown, &m_terminal, nullptr, nullptr, &size) != 0)
      throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    termios settings{};
    tcgetattr(m_terminal, &settings);
    cfmakeraw(&settings);
    tcsetattr(m_terminal, TCSANOW, &settings);
    fcntl(m_shown, F_SETFL, fcntl(m_shown, F_GETFL) | O_NONBLOCK);
  }
  ~Terminal()
  {
    close(m_terminal);
    close(m_shown);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int fd() const { return m_terminal; }
  // The terminal opened a second time, by its name: the same terminal, another descriptor.
  int open_again() const { return open(ttyname(m_terminal), O_WRONLY | O_NOCTTY | O_CLOEXEC); }

  // What the terminal received so far.
  std::string shown()
  {
    char buffer[4096];
    for (ssize_t got; (got = read(m_shown, buffer, sizeof buffer)) > 0;)
      m_text.append(buffer, static_cast<std::size_t>(got));
    return m_text;
  }

private:
  int m_shown = -1;
  int m_terminal = -1;
  std::string m_text;
};

TEST(ProgressBarChoice, OnlyWhereNoOtherOutputCanLandBetweenItsRedraws)
{
  Terminal terminal;
  Terminal other;
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  Outputs files;
  const int same = terminal.open_again();
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(same, 0);
  ASSERT_GE(null, 0);
  const int pipe_in = pipe_ends[1];
  const int tty = terminal.fd();
  using tarnwick::olvent::choose_progress_bar;
  constexpr auto every = Verbosity::every_line;
  constexpr auto shown = ProgressBar::shown;
  constexpr auto hidden = ProgressBar::hidden;
  // Output and error output on one terminal, also through two descriptors.
  EXPECT_EQ(choose_progress_bar(every, tty, tty), shown);
  EXPECT_EQ(choose_progress_bar(every, same, tty), shown);
  // The log through a pipe may reach the terminal (`| tee`); another terminal is not where the
  // bar is.
  EXPECT_EQ(choose_progress_bar(every, pipe_in, tty), hidden);
  EXPECT_EQ(choose_progress_bar(every, other.fd(), tty), hidden);
  // The log into a file or the null device shows nowhere.
  EXPECT_EQ(choose_progress_bar(every, files.out(), tty), shown);
  EXPECT_EQ(choose_progress_bar(every, null, tty), shown);
  // No terminal for the bar.
  EXPECT_EQ(choose_progress_bar(every, tty, pipe_in), hidden);
  EXPECT_EQ(choose_progress_bar(every, pipe_in, pipe_in), hidden);
  EXPECT_EQ(choose_progress_bar(every, tty, files.err()), hidden);
  // Quiet runs draw none.
  EXPECT_EQ(choose_progress_bar(Verbosity::quiet, tty, tty), hidden);
  EXPECT_EQ(choose_progress_bar(Verbosity::quiet, files.out(), tty), hidden);
  for (int fd : {same, null, pipe_ends[0], pipe_ends[1]})
    close(fd);
}

// The bars drawn in `shown`: each text between a carriage return and the clearing of the rest
// of the line.
std::vector<std::string> bars_in(const std::string& shown)
{
  std::vector<std::string> bars;
  for (std::size_t at = 0; (at = shown.find('\r', at)) != std::string::npos; ++at) {
    const std::size_t end = shown.find("\033[K", at);
    if (end != std::string::npos && end > at + 1)
      bars.push_back(shown.substr(at + 1, end - at - 1));
  }
  return bars;
}

TEST(Screen, DrawsTheBarWithinTheWidthOfTheTerminal)
{
  const std::string stage = "  job 1 of 3";
  const std::vector<std::pair<unsigned short, std::string>> widths{
      {80, "[" + std::string(40, ' ') + "] 0%" + stage}, // 40 wide at most
      {50, "[" + std::string(30, ' ') + "] 0%" + stage}, // a line of 49 columns at most
      {30, "[" + std::string(10, ' ') + "] 0%" + stage}, // the narrowest gauge with the stage
      {29, "[" + std::string(21, ' ') + "] 0%"},         // then without it
      {18, "[" + std::string(10, ' ') + "] 0%"},         {17, "0%"}, // the percentage alone
  };
  for (const auto& [columns, first] : widths) {
    Terminal terminal(columns);
    Screen screen(Verbosity::every_line, ProgressBar::shown, terminal.fd(), terminal.fd());
    screen.set_run(3, false);
    screen.progress(0);
    screen.log("Parse Job: A", LogMark::job_begins());
    for (int value = 0; value <= 100; value += 7)
      screen.progress(value);
    screen.finish();
    const std::string shown = terminal.shown();
    const std::vector<std::string> bars = bars_in(shown);
    ASSERT_FALSE(bars.empty()) << columns;
    EXPECT_EQ(bars.front(), first) << columns;
    for (const std::string& bar : bars)
      EXPECT_LT(bar.size(), columns) << bar;
    // Cleared at the end: the log line stays, the bar does not.
    EXPECT_TRUE(shown.ends_with("\r\033[K")) << columns;
    EXPECT_NE(shown.find("\r\033[KParse Job: A\n"), std::string::npos) << columns;
  }
}

TEST(LineBuffer, HandsOnWholeLinesAndTheLastPartAtItsEnd)
{
  std::vector<std::string> lines;
  std::ostringstream other;
  {
    LineBuffer buffer([&lines](const std::string& line) { lines.push_back(line); });
    std::ostream stream(&buffer);
    stream << "one\ntw";
    stream.put('o');
    stream << "\n\nrest";
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", ""}));

    std::streambuf* before = other.rdbuf();
    {
      Redirect redirect(other, buffer);
      other << "sent\n";
    }
    EXPECT_EQ(other.rdbuf(), before);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "restsent"}));
}

} // namespace
