/*
 * Writes, reads and checks the journal of a rewrite of several files, and takes a non-waiting
 * exclusive flock on a folder. write_journal lays out the text as the first line, the entry count,
 * then per entry the file and backup as counted texts, the new size in decimal and the hash as 16
 * hex digits, and a closing "end" line; it goes to a temporary file that is synced and renamed
 * over the journal, and the folder is synced after. parse_journal walks the text with Fields, a
 * cursor that only moves forward, and gives nothing at the first field out of place rather than a
 * partial list; read_journal adds the file read, its size cap and the error texts.
 */
#include "tarnwick/files/journal.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "tarnwick/files/claim.hpp"
#include "tarnwick/files/temporary.hpp"
#include "tarnwick/text/error.hpp"
#include "tarnwick/text/number.hpp"

namespace tarnwick::files {

namespace {

namespace fs = std::filesystem;

// The first line of every journal; a text that does not begin so is no journal of ours.
constexpr std::string_view k_first_line = "tarnwick rewrite journal 1\n";
constexpr std::string_view k_last_line = "end\n";
// A journal names files of one run; far fewer than this.
constexpr std::int64_t k_max_entries = std::int64_t{1} << 24;

std::string hex_digits(std::uint64_t value)
{
  char digits[17];
  // Zero-padded lower case, the only form parse_hex takes back: 255 becomes 00000000000000ff.
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  return digits;
}

std::optional<std::uint64_t> parse_hex(std::string_view digits)
{
  if (digits.size() != 16) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : digits) {
    // Upper-case digits are refused, since hex_digits never writes them.
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) {
      return std::nullopt;
    }
    // Sixteen digits of 4 bits fill exactly 64 bits, so nothing is shifted out.
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

// Reads a journal's text field by field; every field ends with a line end.
class Fields
{
public:
  explicit Fields(std::string_view text) : m_text(text) {}

  // The next line without its line end.
  std::optional<std::string_view> line()
  {
    // A last line without its line end is not returned, so a text cut short fails to parse.
    const std::size_t end = m_text.find('\n', m_at);
    if (end == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view found = m_text.substr(m_at, end - m_at);
    m_at = end + 1;
    return found;
  }

  std::optional<std::int64_t> number()
  {
    const std::optional<std::string_view> text = line();
    // Digits only: a sign or a blank is refused, so a count, size or length is never negative.
    if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    return text::parse_int(*text);
  }

  // A text of any bytes, written as its length on a line and then the text and a line end.
  std::optional<std::string> counted()
  {
    const std::optional<std::int64_t> length = number();
    // The length must leave room for the text and the line end that must follow it; the text
    // itself may hold line ends. For the rest "3\nabc\n", length 3 is below the 4 bytes left after
    // its line and byte 3 of them is the line end, so "abc" is returned.
    if (!length || static_cast<std::uint64_t>(*length) >= m_text.size() - m_at
        || m_text[m_at + static_cast<std::size_t>(*length)] != '\n') {
      return std::nullopt;
    }
    std::string found(m_text.substr(m_at, static_cast<std::size_t>(*length)));
    m_at += static_cast<std::size_t>(*length) + 1;
    return found;
  }

  std::string_view rest() const { return m_text.substr(m_at); }

private:
  std::string_view m_text;
  std::size_t m_at = 0;
};

void append_counted(std::string& out, std::string_view field)
{
  out += text::format_int(static_cast<std::int64_t>(field.size()));
  out += '\n';
  out += field;
  out += '\n';
}

} // namespace

FolderLock::FolderLock(const fs::path& folder)
    : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
  if (!m_fd) {
    throw Error("cannot lock folder '" + folder.string() + "': " + errno_text(errno));
  }
  int result = 0;
  do {
    result = ::flock(m_fd.get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  // EWOULDBLOCK means another holder: there is no throw, and held() stays false.
  if (result == 0) {
    m_held = true;
  } else if (errno != EWOULDBLOCK) {
    throw Error("cannot lock folder '" + folder.string() + "': " + errno_text(errno));
  }
}

std::uint64_t content_hash(std::string_view bytes)
{
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

void write_journal(const fs::path& path, const std::vector<JournalEntry>& entries)
{
  std::string text(k_first_line);
  text += text::format_int(static_cast<std::int64_t>(entries.size())) + "\n";
  for (const JournalEntry& entry : entries) {
    append_counted(text, entry.file);
    append_counted(text, entry.backup);
    text += text::format_int(static_cast<std::int64_t>(entry.new_size)) + "\n";
    text += hex_digits(entry.new_hash) + "\n";
  }
  text += k_last_line;

  const std::string failed = cannot_write_text("journal", path);
  TemporaryFile temp(path, "journal");
  if (!write_all(temp.fd(), text)) {
    throw Error(failed + errno_text(errno));
  }
  // Synced before the rename, so the journal name never stands for a file whose content is not yet
  // on disk.
  temp.sync_and_close();
  if (::rename(temp.path().c_str(), path.c_str()) != 0) {
    throw Error(failed + errno_text(errno));
  }
  temp.release();
  // Syncing the folder makes the rename itself last through a crash.
  sync_folder(path);
}

std::optional<std::vector<JournalEntry>> parse_journal(std::string_view bytes)
{
  if (!bytes.starts_with(k_first_line)) {
    return std::nullopt;
  }
  Fields fields(bytes.substr(k_first_line.size()));
  const std::optional<std::int64_t> count = fields.number();
  if (!count || *count > k_max_entries) {
    return std::nullopt;
  }
  std::vector<JournalEntry> entries;
  for (std::int64_t i = 0; i < *count; ++i) {
    JournalEntry entry;
    std::optional<std::string> file = fields.counted();
    // Each field is read only when the one before it was, so the single check on the hash covers a
    // missing field anywhere in the entry.
    std::optional<std::string> backup = file ? fields.counted() : std::nullopt;
    const std::optional<std::int64_t> size = backup ? fields.number() : std::nullopt;
    const std::optional<std::string_view> hash_text = size ? fields.line() : std::nullopt;
    const std::optional<std::uint64_t> hash = hash_text ? parse_hex(*hash_text) : std::nullopt;
    if (!hash) {
      return std::nullopt;
    }
    entries.push_back(
        {std::move(*file), std::move(*backup), static_cast<std::uint64_t>(*size), *hash});
  }
  // Exactly the closing line may remain: bytes after it, or its absence, reject the journal.
  if (fields.rest() != k_last_line) {
    return std::nullopt;
  }
  return entries;
}

std::optional<std::vector<JournalEntry>> read_journal(const fs::path& path)
{
  const std::string failed = "cannot read journal '" + path.string() + "': ";
  ReadProblem problem;
  // A journal names files and backups: a few hundred bytes each.
  const std::optional<FileContent> content =
      read_regular_file(path, std::uint64_t{256} << 20, problem);
  if (!content) {
    // Only a file missing at open gives nothing; any other failure is thrown.
    if (problem.failure == ReadFailure::cannot_open && problem.file.error == ENOENT) {
      return std::nullopt;
    }
    throw Error(failed
                + (problem.failure == ReadFailure::too_large ? std::string("too large")
                                                             : problem.file.reason));
  }
  std::optional<std::vector<JournalEntry>> entries = parse_journal(content->bytes);
  if (!entries) {
    throw Error(failed + "not a whole journal");
  }
  return entries;
}

void remove_journal(const fs::path& path)
{
  // A journal already gone is no error, and the folder is synced in either case.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw Error("cannot remove journal '" + path.string() + "': " + errno_text(errno));
  }
  sync_folder(path);
}

} // namespace tarnwick::files
