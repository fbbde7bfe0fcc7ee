/*
 * Unpacks a zip archive into a target directory. The archive file is opened and its descriptor
 * handed to ZipArchive. Every entry is then checked up front: its name becomes relative path
 * parts, links, encrypted entries and entries of unknown size are refused, and declared sizes are
 * summed against a limit. Only after all entries pass are folders opened one below the other from
 * the target's handle, and each file is created and filled under a byte budget. Any failure throws
 * Error, and a file whose copy fails is removed again.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "tarnwick/common/common.hpp"
#include "tarnwick/files/no_follow.hpp"
#include "tarnwick/files/regular_file.hpp"
#include "tarnwick/text/error.hpp"
#include "tarnwick/xlsx/zip_archive.hpp"

namespace tarnwick::common {

namespace {

namespace fs = std::filesystem;
using files::close_file;
using files::create_file;
using files::Fd;
using files::open_subdirectory;
using files::open_target_directory;
using files::write_all;
using xlsx::ZipArchive;

// Limits that keep a damaged or hostile archive from filling the disk.
constexpr std::uint64_t k_max_total_size = std::uint64_t{1} << 30; // all entries together
// Checked against the archive's entry count before any entry is read, which also bounds the
// reserve in unzip.
constexpr std::uint64_t k_max_entry_count = 100'000;

// One entry to unpack: its index, its name as stored, the relative path parts and its size.
struct Entry
{
  std::uint64_t index = 0;
  std::string name;
  // Path parts with empty and "." parts dropped; a ".." part refuses the whole entry.
  std::vector<std::string> parts;
  // Set when the name, after backslashes become slashes, ends in "/".
  bool is_directory = false;
  std::uint64_t size = 0;
};

// Never returns: every refusal carries the archive path, the stored name and the reason.
[[noreturn]] void refuse(const std::string& archive_path, const std::string& name,
                         const std::string& reason)
{
  throw Error(archive_path + ": entry \"" + name + "\" refused: " + reason);
}

bool is_ascii_letter(char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Checks one entry and turns its name into relative path parts.
Entry inspect_entry(const ZipArchive& archive, std::uint64_t index, const std::string& archive_path)
{
  const auto info = archive.entry_info(index);
  if (!info) {
    throw Error(archive_path + ": cannot read entry " + std::to_string(index) + ": "
                + archive.error());
  }
  Entry entry;
  entry.index = index;
  entry.name = info->name;

  // Backslashes count as separators too, so "a\..\b" is refused like "a/../b".
  std::string name = entry.name;
  for (char& c : name) {
    if (c == '\\') {
      c = '/';
    }
  }
  if (name.empty()) {
    refuse(archive_path, entry.name, "empty name");
  }
  if (name.front() == '/') {
    refuse(archive_path, entry.name, "absolute path");
  }
  // A name such as "C:x" or "c:/x" is refused even without a leading slash.
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') {
    refuse(archive_path, entry.name, "drive prefix");
  }
  entry.is_directory = name.back() == '/';
  std::size_t start = 0;
  // Using "<=" visits the part after the last slash. For example, "a//./b/" yields "a", "", ".",
  // "b" and "", which keeps {a, b} and marks a directory.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) {
      end = name.size();
    }
    const std::string part = name.substr(start, end - start);
    if (part == "..") {
      refuse(archive_path, entry.name, "\"..\" in the path");
    }
    if (!part.empty() && part != ".") {
      entry.parts.push_back(part);
    }
    start = end + 1;
  }
  // "./" passes as a directory with no parts and stands for the target itself, while "." alone is
  // refused.
  if (entry.parts.empty() && !entry.is_directory) {
    refuse(archive_path, entry.name, "no file name");
  }

  const auto symbolic_link = archive.is_symbolic_link(index);
  if (!symbolic_link) {
    throw Error(archive_path + ": cannot read entry \"" + entry.name + "\": " + archive.error());
  }
  if (*symbolic_link) {
    refuse(archive_path, entry.name, "symbolic link");
  }
  if (info->encrypted) {
    refuse(archive_path, entry.name, "encrypted");
  }
  if (!info->size) {
    refuse(archive_path, entry.name, "unknown size");
  }
  entry.size = *info->size;
  if (entry.is_directory && entry.size != 0) {
    refuse(archive_path, entry.name, "directory with data");
  }
  // With each size at most 2^30 and at most 100,000 entries, the running total in unzip cannot
  // overflow.
  if (entry.size > k_max_total_size) {
    refuse(archive_path, entry.name, "larger than " + std::to_string(k_max_total_size) + " bytes");
  }
  return entry;
}

// Copies the data of `entry` into the open file `out`; returns the number of bytes written.
std::uint64_t copy_entry(const ZipArchive& archive, const Entry& entry, const Fd& out,
                         const std::string& archive_path, const std::string& shown_path,
                         std::uint64_t budget)
{
  // The cap is the smaller of the stated size and the remaining budget, so no single read is
  // allowed past either.
  const xlsx::ZipRead read =
      archive.read_entry(entry.index, std::min(entry.size, budget), [&](std::string_view chunk) {
        write_all(out, chunk, shown_path);
        return true;
      });
  // Checks run in order: a read failure first, then too much data, then hitting the cap, then too
  // little.
  if (read.end == xlsx::ZipReadEnd::failed) {
    throw Error(archive_path + ": cannot read entry \"" + entry.name + "\": " + read.error);
  }
  if (read.bytes > entry.size) {
    refuse(archive_path, entry.name, "holds more data than its stated size");
  }
  if (read.end == xlsx::ZipReadEnd::over_cap) {
    refuse(archive_path, entry.name,
           "archive unpacks to more than " + std::to_string(k_max_total_size) + " bytes");
  }
  if (read.bytes != entry.size) {
    refuse(archive_path, entry.name, "holds less data than its stated size");
  }
  return read.bytes;
}

} // namespace

void unzip(const std::string& archive_path, const std::string& target_directory)
{
  files::FileProblem problem;
  Fd file = files::open_regular_file(archive_path, files::OpenFor::reading, problem);
  if (!file) {
    if (problem.missing()) {
      throw FileNotFoundError("No such file or directory: '" + archive_path + "'");
    }
    throw Error("Cannot open archive " + archive_path + ": " + problem.reason);
  }

  xlsx::ZipOpenProblem open_problem;
  std::optional<ZipArchive> archive = ZipArchive::from_fd(file.get(), open_problem);
  if (!archive) {
    throw Error("Cannot open archive " + archive_path + ": " + open_problem.reason);
  }
  file.release(); // closed by the archive

  const std::optional<std::uint64_t> count = archive->entry_count();
  if (!count) {
    throw Error("Cannot read archive " + archive_path + ": " + archive->error());
  }
  if (*count > k_max_entry_count) {
    throw Error("Refusing archive " + archive_path + ": more than "
                + std::to_string(k_max_entry_count) + " entries");
  }

  // Every entry is checked before anything is written.
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(*count));
  std::uint64_t declared_total = 0;
  for (std::uint64_t i = 0; i < *count; ++i) {
    entries.push_back(inspect_entry(*archive, i, archive_path));
    declared_total += entries.back().size;
    // Refused as soon as the running total passes the limit, naming the entry that crossed it.
    if (declared_total > k_max_total_size) {
      refuse(archive_path, entries.back().name,
             "archive unpacks to more than " + std::to_string(k_max_total_size) + " bytes");
    }
  }

  // `shown` paths built from this serve only in messages; files are reached through directory
  // handles.
  const fs::path target(target_directory);
  const Fd root = open_target_directory(target_directory);

  std::uint64_t written_total = 0;
  for (const Entry& entry : entries) {
    // A file always has at least one part (refused otherwise), so size() - 1 cannot wrap.
    const std::size_t folder_parts =
        entry.is_directory ? entry.parts.size() : entry.parts.size() - 1;
    fs::path shown = target;
    // Reassigning `current` replaces the previous folder's handle, so at most one folder beyond
    // `root` is held open.
    Fd current;
    const Fd* parent = &root;
    for (std::size_t i = 0; i < folder_parts; ++i) {
      shown /= entry.parts[i];
      current = open_subdirectory(*parent, entry.parts[i], shown.string());
      parent = &current;
    }
    if (entry.is_directory) {
      continue;
    }
    const std::string& file_name = entry.parts.back();
    shown /= file_name;
    Fd out = create_file(*parent, file_name, shown.string());
    try {
      // The declared sizes already sum to at most the limit, and each copy returns exactly its
      // entry's size, so this subtraction never goes below zero.
      written_total += copy_entry(*archive, entry, out, archive_path, shown.string(),
                                  k_max_total_size - written_total);
    } catch (...) {
      // The handle is closed before the partial file is unlinked through its folder's handle.
      // Files and folders written earlier stay.
      out.reset();
      ::unlinkat(parent->get(), file_name.c_str(), 0);
      throw;
    }
    close_file(out, shown.string());
  }
}

} // namespace tarnwick::common
