// The olvent command's terminal output: log and printed lines, errors and the progress bar.

#include "tarnwick/olvent/screen.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "tarnwick/files/ending_signals.hpp"
#include "tarnwick/files/regular_file.hpp"

namespace tarnwick::olvent {

namespace {

// The error output whose current line holds a progress bar; -1 for none.
volatile std::sig_atomic_t g_open_bar = -1;

// Goes to the start of the line and clears it.
constexpr std::string_view k_clear_line = "\r\033[K";

// The gauge of the bar: 40 columns, narrower on a narrow terminal, down to 10.
constexpr int k_gauge_width = 40;
constexpr int k_narrowest_gauge = 10;
// Used by the widest percentage, "100%".
constexpr int k_percent_width = 4;
// What a terminal that does not tell its width is taken to have.
constexpr int k_default_columns = 80;

// The number of columns of the terminal `fd`.
int terminal_columns(int fd)
{
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return k_default_columns;
}

// The bar at `percent` with `stage` in fewer than `columns` columns (a line that fills the last
// column wraps on some terminals): the gauge as wide as there is room for, up to 40; the stage
// left out when the gauge would be narrower than 10; the percentage alone, or nothing, on a
// terminal narrower still.
std::string bar_text(int percent, const std::string& stage, int columns)
{
  const int room = columns - 1;
  const int around_gauge = 2 + 1 + k_percent_width; // the brackets, a blank, the percentage
  const int stage_width = static_cast<int>(stage.size()) + 2;
  bool with_stage = !stage.empty();
  int gauge = std::min(k_gauge_width, room - around_gauge - (with_stage ? stage_width : 0));
  if (gauge < k_narrowest_gauge && with_stage) {
    with_stage = false;
    gauge = std::min(k_gauge_width, room - around_gauge);
  }
  const std::string value = std::to_string(percent) + "%";
  if (gauge < k_narrowest_gauge) {
    return room >= static_cast<int>(value.size()) ? value : "";
  }
  const int filled = percent * gauge / 100;
  std::string text = "[" + std::string(static_cast<std::size_t>(filled), '#')
                     + std::string(static_cast<std::size_t>(gauge - filled), ' ') + "] " + value;
  if (with_stage) {
    text += "  " + stage;
  }
  return text;
}

// Writes all of `text` to `fd`. A closed pipe ends the process as SIGPIPE does, also when the
// caller ignores SIGPIPE.
void write_all(int fd, std::string_view text)
{
  if (!files::write_all(fd, text) && errno == EPIPE) {
    files::end_by_signal(SIGPIPE);
  }
}

// Whether the printed `line` is the log line `logged` again, as it is or as "i printed" for
// "i - printed".
bool repeats(const std::string& line, const std::string& logged)
{
  if (line == logged) {
    return true;
  }
  auto dash = logged.find(" - ");
  return dash != std::string::npos && dash > 0 && logged.find_first_not_of("0123456789") == dash
         && line == logged.substr(0, dash) + ' ' + logged.substr(dash + 3);
}

} // namespace

void end_bar_line() noexcept
{
  const int fd = g_open_bar;
  if (fd >= 0) {
    g_open_bar = -1;
    [[maybe_unused]] ssize_t written = write(fd, k_clear_line.data(), k_clear_line.size());
  }
}

ProgressBar choose_progress_bar(Verbosity verbosity, int out, int err)
{
  struct stat out_status
  {};
  struct stat err_status
  {};
  if (verbosity == Verbosity::quiet || isatty(err) != 1 || fstat(err, &err_status) != 0
      || fstat(out, &out_status) != 0) {
    return ProgressBar::hidden;
  }
  if (isatty(out) == 1) {
    return out_status.st_rdev == err_status.st_rdev ? ProgressBar::shown : ProgressBar::hidden;
  }
  if (S_ISFIFO(out_status.st_mode) || S_ISSOCK(out_status.st_mode)) {
    return ProgressBar::hidden;
  }
  return ProgressBar::shown;
}

Screen::Screen(Verbosity verbosity, ProgressBar bar, int out, int err)
    : m_quiet(verbosity == Verbosity::quiet), m_bar(bar == ProgressBar::shown), m_out(out),
      m_err(err)
{}

void Screen::set_run(std::size_t jobs, bool with_vbt_check)
{
  m_jobs = jobs;
  m_with_vbt_check = with_vbt_check;
  m_stage = "job 1 of " + std::to_string(jobs);
}

void Screen::log(const std::string& line, const LogMark& mark)
{
  switch (mark.begins) {
  case RunStage::none:
    break;
  case RunStage::job:
    ++m_job;
    m_in_vbt_check = false;
    m_stage = "job " + std::to_string(m_job) + " of " + std::to_string(std::max(m_jobs, m_job));
    m_stage_line = line;
    break;
  case RunStage::vbt_check:
    m_in_vbt_check = true;
    m_stage = "VBT check";
    m_stage_line = line;
    break;
  }
  m_last_log = line;
  m_in_report = mark.severity != Severity::plain;
  if (m_in_report && mark.report_line == ReportLine::first) {
    ++(mark.severity == Severity::error ? m_errors : m_warnings);
  }
  if (!m_quiet) {
    show(m_out, line + '\n');
  } else if (m_in_report) {
    std::string lines = line + '\n';
    if (m_stage_line) {
      lines = *m_stage_line + '\n' + lines;
    }
    m_stage_line.reset();
    show(m_err, lines);
  }
}

void Screen::printed(const std::string& line)
{
  bool repeat = m_last_log && repeats(line, *m_last_log);
  m_last_log.reset();
  if (repeat) {
    return;
  }
  if (!m_quiet) {
    show(m_out, line + '\n');
  } else if (m_in_report) { // the reason of a report, such as a failed sheet read's error
    show(m_err, line + '\n');
  }
}

void Screen::error(const std::string& line)
{
  show(m_err, line + '\n');
}

void Screen::out(const std::string& text)
{
  show(m_out, text);
}

void Screen::progress(double value)
{
  if (!m_bar) {
    return;
  }
  // Each job, and the VBT check after them, takes an equal share of the run.
  const std::size_t jobs = std::max(m_jobs, m_job);
  const std::size_t shares = std::max<std::size_t>(jobs + (m_with_vbt_check ? 1 : 0), 1);
  const std::size_t done =
      std::min(m_in_vbt_check ? jobs : std::max<std::size_t>(m_job, 1) - 1, shares - 1);
  const double within = std::clamp(value, 0.0, 100.0) / 100;
  const double run = (static_cast<double>(done) + within) * 100 / static_cast<double>(shares);
  m_percent = std::max(m_percent, std::min(static_cast<int>(run), 100));
  draw();
}

void Screen::finish()
{
  if (m_open) {
    write_all(m_err, k_clear_line);
  }
  m_open = false;
  m_drawn.clear();
  g_open_bar = -1;
}

void Screen::show(int fd, std::string_view text)
{
  const bool open = m_open;
  if (open) {
    finish();
  }
  write_all(fd, text);
  if (open) {
    draw();
  }
}

void Screen::draw()
{
  std::string bar = bar_text(m_percent, m_stage, terminal_columns(m_err));
  if (m_open && bar == m_drawn) {
    return;
  }
  write_all(m_err, std::string(k_clear_line.substr(0, 1)) + bar + "\033[K");
  m_drawn = std::move(bar);
  m_open = true;
  g_open_bar = m_err;
}

LineBuffer::LineBuffer(std::function<void(const std::string&)> sink) : m_sink(std::move(sink))
{}

LineBuffer::~LineBuffer()
{
  if (!m_line.empty()) {
    m_sink(m_line);
  }
}

LineBuffer::int_type LineBuffer::overflow(int_type c)
{
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    put(traits_type::to_char_type(c));
  }
  return traits_type::not_eof(c);
}

std::streamsize LineBuffer::xsputn(const char* text, std::streamsize size)
{
  for (std::streamsize i = 0; i < size; ++i) {
    put(text[i]);
  }
  return size;
}

void LineBuffer::put(char c)
{
  if (c != '\n') {
    m_line += c;
    return;
  }
  std::string line;
  line.swap(m_line);
  m_sink(line);
}

Redirect::Redirect(std::ostream& stream, std::streambuf& buffer)
    : m_stream(stream), m_old(stream.rdbuf(&buffer))
{}

Redirect::~Redirect()
{
  m_stream.rdbuf(m_old);
}

} // namespace tarnwick::olvent
