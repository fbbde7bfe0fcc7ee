/*
 * Finds, reads and splits the VBA source modules. The folder walk collects matching file paths and
 * notes folders it could not list. read_source_file turns each read failure into an Error with a
 * printable message, and split_source_lines cuts text into the LF-ended lines the parser stores.
 */
#include "tarnwick/brimsel/analysis/source_file.hpp"

#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "tarnwick/text/error.hpp"
#include "tarnwick/text/path.hpp"
#include "tarnwick/text/printed.hpp"

namespace tarnwick::brimsel {

std::string os_error_text(int error_number, const std::string& path)
{
  return "[Errno " + std::to_string(error_number) + "] " + std::strerror(error_number) + ": "
         + text::quoted(path);
}

using text::join_path;

void find_source_files(const std::string& directory,
                       const std::function<bool(const std::string& name)>& wanted,
                       std::vector<std::string>& found, Unread* unlisted)
{
  namespace fs = std::filesystem;
  std::error_code error;
  // A folder that is not there (also one removed during the walk) holds no module.
  const auto skip = [&] {
    // A missing folder is skipped silently; any other listing error is recorded only when the
    // caller passed `unlisted`.
    if (unlisted != nullptr && error != std::errc::no_such_file_or_directory) {
      unlisted->emplace_back(directory, os_error_text(error.value(), directory));
    }
  };
  fs::directory_iterator it(fs::path(directory), error);
  if (error) {
    skip();
    return;
  }
  std::vector<std::string> subfolders;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) {
      // An error partway through keeps the files already found and still walks the subfolders
      // collected so far.
      skip();
      break;
    }
    const std::string name = it->path().filename().string();
    std::error_code entry_error;
    // Folders are queued and walked after all files of this one, depth first, so a folder's files
    // come before its subfolders' files; an error on a single entry is not reported.
    if (it->is_directory(entry_error)) {
      if (!it->is_symlink(entry_error)) {
        subfolders.push_back(name);
      }
    } else if (wanted(name)) {
      found.push_back(join_path(directory, name));
    }
  }
  for (const std::string& subfolder : subfolders) {
    find_source_files(join_path(directory, subfolder), wanted, found, unlisted);
  }
}

SourceFile read_source_file(const std::string& path)
{
  files::ReadProblem problem;
  std::optional<SourceFile> file = files::read_regular_file(path, k_max_module_size, problem);
  if (file) {
    return std::move(*file);
  }
  switch (problem.failure) {
  case files::ReadFailure::cannot_open:
    // A failed open without an OS error number means the path is not a regular file.
    if (problem.file.error == 0) {
      throw Error("Not a regular file: " + text::quoted(path));
    }
    [[fallthrough]];
  case files::ReadFailure::cannot_read:
    throw Error(os_error_text(problem.file.error, path));
  case files::ReadFailure::too_large:
    break;
  }
  // The size may be unknown; the message then says only that the file exceeds the limit.
  const std::string holds =
      problem.size
          ? std::to_string(*problem.size) + " bytes, more than " + std::to_string(k_max_module_size)
          : "more than " + std::to_string(k_max_module_size) + " bytes";
  throw Error("File too large: " + text::quoted(path) + " holds " + holds);
}

const char* utf16_byte_order_mark(std::string_view bytes)
{
  if (bytes.starts_with("\xFF\xFE")) {
    return "FF FE";
  }
  if (bytes.starts_with("\xFE\xFF")) {
    return "FE FF";
  }
  return nullptr;
}

SourceLines split_source_lines(std::string_view text, std::vector<std::string>* ends)
{
  SourceLines lines;
  std::size_t start = 0;
  // Empty text gives no lines, and text ending in a line end gives no empty last line: "a\r\nb\rc"
  // gives "a\n", "b\n", "c" with ends "\r\n", "\r", "".
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      if (ends != nullptr) {
        ends->emplace_back();
      }
      break;
    }
    // A CR directly followed by LF is one line end of two bytes; a lone CR or LF is one byte.
    const std::size_t end_length =
        text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    std::string& line = lines.emplace_back();
    line.reserve(end - start + 1);
    line.append(text, start, end - start);
    line += '\n';
    if (ends != nullptr) {
      ends->emplace_back(text.substr(end, end_length));
    }
    start = end + end_length;
  }
  return lines;
}

} // namespace tarnwick::brimsel
