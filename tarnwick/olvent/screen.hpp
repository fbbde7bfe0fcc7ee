#pragma once

// What the `olvent` command shows on the terminal: the engine's log lines, the lines the engine
// and its readers print themselves, errors, and the progress bar.

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <unistd.h>

#include "tarnwick/olvent/export.hpp"
#include "tarnwick/olvent/olvent.hpp"

namespace tarnwick::olvent {

// Which of the engine's log lines the screen shows.
enum class Verbosity
{
  every_line, // every line, on the output
  quiet,      // only the reports of errors and warnings, every line of each, on the error output
};

// Whether the screen draws a progress bar.
enum class ProgressBar
{
  hidden,
  shown,
};

// Whether a progress bar on the error output `err` stays on a line of its own: `err` is a
// terminal, the log is shown (`verbosity` every_line; quiet runs draw no bar), and no log line
// can reach that terminal between two redraws: the output `out` is the same terminal, where
// the screen clears the bar around each line, or no terminal and no pipe (a file, the null
// device), which shows nothing. A pipe may lead to the terminal (`| tee`), and another
// terminal is not where the bar is, so neither gets a bar.
TARNWICK_OLVENT_EXPORT ProgressBar choose_progress_bar(Verbosity verbosity, int out, int err);

// Everything olvent shows: log lines and the lines the engine and its readers print themselves
// on the output, errors on the error output, and the progress bar of the whole run, which gets a
// line of its own on the error output, as wide as the terminal allows: it is cleared before any
// other output and drawn again after it, and cleared when the run ends. A closed pipe on either
// output ends the process as SIGPIPE does.
class TARNWICK_OLVENT_EXPORT Screen
{
public:
  // A screen writing to the file descriptors `out` and `err`.
  Screen(Verbosity verbosity, ProgressBar bar, int out = STDOUT_FILENO, int err = STDERR_FILENO);

  // The run about to start: `jobs` jobs, then the VBT check when `with_vbt_check`. Each takes
  // an equal share of the bar, and the bar shows "job i of n".
  void set_run(std::size_t jobs, bool with_vbt_check);

  // A log line of the engine with its mark. A line that begins a job or the VBT check moves the
  // bar's stage on. Quiet, only the lines of error and warning reports are shown, the first
  // report of a stage after the line that began it ("Parse Job: A"), so that each names its
  // job.
  void log(const std::string& line, const LogMark& mark);

  // The number of error and of warning reports logged so far.
  std::size_t error_reports() const { return m_errors; }
  std::size_t warning_reports() const { return m_warnings; }

  // A line that the engine or a reader printed on standard output itself. The engine prints
  // some of its log lines again right after logging them (a failed flow row as "i printed"
  // after the log's "i - printed"); such a line, printed right after the log line it repeats,
  // is shown once. Every other line is shown as printed, empty ones too; quiet, only those
  // that follow a line of a report (the reason of a failed sheet read).
  void printed(const std::string& line);

  // A line for the error output: errors, warnings and the trace of a failed run.
  void error(const std::string& line);

  // Output that was asked for (the job table, the paths written when quiet).
  void out(const std::string& text);

  // The engine's progress value `value` (0..100 within the current stage: a job, or the VBT
  // check) on the bar, when it is shown, as the progress of the whole run. The bar never goes
  // back: a stage that starts again at 0, or the pattern map sheet reporting 90 to 100 after
  // the last job's 100, leaves it where it is.
  void progress(double value);

  // Clears the bar's line.
  void finish();

private:
  void show(int fd, std::string_view text);
  void draw();

  bool m_quiet;
  bool m_bar;
  int m_out;
  int m_err;
  bool m_open = false; // the bar is drawn on the current line of the error output
  int m_percent = 0;   // of the whole run
  std::size_t m_jobs = 0;
  bool m_with_vbt_check = false;
  std::size_t m_job = 0; // the job being checked, from 1; 0 before the first
  bool m_in_vbt_check = false;
  std::string m_stage;
  std::string m_drawn;                     // the bar as last drawn
  std::optional<std::string> m_last_log;   // the engine's last log line, until a line is printed
  bool m_in_report = false;                // the last log line belongs to a report
  std::optional<std::string> m_stage_line; // quiet: the line that began the stage, until shown
  std::size_t m_errors = 0;
  std::size_t m_warnings = 0;
};

// Clears the line of a progress bar still drawn on its error output. Safe in a signal handler:
// olvent calls it when a signal ends the run.
TARNWICK_OLVENT_EXPORT void end_bar_line() noexcept;

// A stream buffer that hands each complete line written to it to `sink`, without its line end,
// and a last line without one when it is destroyed. What the engine and the readers write on
// std::cout and std::cerr passes through one, so that the screen can place it.
class TARNWICK_OLVENT_EXPORT LineBuffer : public std::streambuf
{
public:
  explicit LineBuffer(std::function<void(const std::string&)> sink);
  ~LineBuffer() override;

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize size) override;

private:
  void put(char c);

  std::function<void(const std::string&)> m_sink;
  std::string m_line;
};

// Sends `stream` to `buffer` while it lives.
class TARNWICK_OLVENT_EXPORT Redirect
{
public:
  Redirect(std::ostream& stream, std::streambuf& buffer);
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;
  ~Redirect();

private:
  std::ostream& m_stream;
  std::streambuf* m_old;
};

} // namespace tarnwick::olvent
