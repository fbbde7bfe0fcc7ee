#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/files/export.hpp"
#include "tarnwick/files/regular_file.hpp"

// What a run that rewrites several files needs so that they end all rewritten or none: a lock
// that keeps a second such run off the folder, and a journal of the rewrites, written before the
// first one and removed after the last, from which the next run puts back the files of a run
// that was killed half-way.

namespace tarnwick::files {

// An exclusive lock on a folder (flock on the folder itself), held while the object lives. The
// system releases it when the process ends in any way, kill -9 included, so a lock is never left
// behind.
class TARNWICK_FILES_EXPORT FolderLock
{
public:
  // Tries to take the lock on `folder` without waiting; held() says whether it was taken.
  // Throws tarnwick::Error "cannot lock folder '<folder>': <reason>" when the folder cannot be
  // opened or locked for another reason than another holder.
  explicit FolderLock(const std::filesystem::path& folder);

  // Whether this object holds the lock (false: another process or descriptor holds it).
  bool held() const { return m_held; }

private:
  Fd m_fd;
  bool m_held = false;
};

// One file of a journal: the file and its backup, by their paths relative to the journal's
// folder, and the size and content_hash of the text the file is given.
struct JournalEntry
{
  std::string file;
  std::string backup;
  std::uint64_t new_size = 0;
  std::uint64_t new_hash = 0;

  bool operator==(const JournalEntry&) const = default;
};

// A 64-bit FNV-1a hash of `bytes`, which tells the text a journal gave a file from any other.
TARNWICK_FILES_EXPORT std::uint64_t content_hash(std::string_view bytes);

// Writes `entries` as the journal at `path` in one step: a temporary file beside it is written,
// synced and renamed over `path`, and the folder is synced, so `path` holds the whole journal or
// what stood there before. Throws tarnwick::Error "cannot write journal '<path>': <reason>".
TARNWICK_FILES_EXPORT void write_journal(const std::filesystem::path& path,
                                         const std::vector<JournalEntry>& entries);

// The entries of the journal at `path`; nothing when no file stands there. Throws
// tarnwick::Error "cannot read journal '<path>': <reason>" when it cannot be read or is not a
// whole journal.
TARNWICK_FILES_EXPORT std::optional<std::vector<JournalEntry>>
read_journal(const std::filesystem::path& path);

// The entries of a journal's text `bytes`; nothing when they are not a whole journal.
TARNWICK_FILES_EXPORT std::optional<std::vector<JournalEntry>>
parse_journal(std::string_view bytes);

// Removes the journal at `path` (nothing there is no error) and syncs its folder. Throws
// tarnwick::Error "cannot remove journal '<path>': <reason>".
TARNWICK_FILES_EXPORT void remove_journal(const std::filesystem::path& path);

} // namespace tarnwick::files
