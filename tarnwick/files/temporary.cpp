/*
 * Creates temporary files beside an output's final name, and scratch folders, each removed on an
 * ending signal until released or kept. TemporaryFile builds a hidden name from the final file
 * name plus a random tag and creates it exclusively, retrying on collisions. TemporaryFolder fills
 * a mkdtemp pattern. Both create their entry while HoldEndingSignals is in scope and then arm a
 * CleanupOnSignal. Their destructors remove the entry only while that cleanup is still set.
 */
#include "tarnwick/files/temporary.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "tarnwick/files/regular_file.hpp"
#include "tarnwick/text/error.hpp"
#include "tarnwick/text/path.hpp"

namespace tarnwick::files {

namespace {

namespace fs = std::filesystem;

// 16 hexadecimal digits, different in every thread and process.
std::string random_tag()
{
  // The engine is thread_local and seeded once per thread; the process id is mixed into the
  // random_device draws.
  thread_local std::mt19937_64 engine{(static_cast<std::uint64_t>(std::random_device{}()) << 32)
                                      ^ std::random_device{}()
                                      ^ static_cast<std::uint64_t>(::getpid())};
  char tag[17];
  // The buffer holds 16 digits plus the terminating null; %016llx zero-pads, so every tag has the
  // same length.
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(engine()));
  return tag;
}

} // namespace

std::string cannot_write_text(const std::string& what, const fs::path& path)
{
  return "cannot write " + what + " '" + path.string() + "': ";
}

TemporaryFile::TemporaryFile(const fs::path& final_path, const std::string& what)
    : m_failed(cannot_write_text(what, final_path))
{
  // Example: final path out/report.txt gives candidates of the form out/.report.txt.<tag>.tmp.
  const std::string prefix = "." + final_path.filename().string() + ".";
  // Only EEXIST leads to another attempt with a fresh tag; after 100 collisions the constructor
  // gives up with the EEXIST text.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = final_path;
    candidate.replace_filename(prefix + random_tag() + ".tmp");
    // No signal ends the process between making the file and arming its removal.
    HoldEndingSignals held;
    m_fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd >= 0) {
      m_path = std::move(candidate);
      m_cleanup.emplace(m_path, CleanupKind::file);
      return;
    }
    if (errno != EEXIST) {
      throw Error(m_failed + errno_text(errno));
    }
  }
  throw Error(m_failed + errno_text(EEXIST));
}

TemporaryFile::~TemporaryFile()
{
  if (m_fd >= 0) {
    ::close(m_fd);
  }
  // m_cleanup is set only after a successful create and cleared by release, so a file already
  // moved into place is not unlinked.
  if (m_cleanup) { // not released
    ::unlink(m_path.c_str());
  }
}

void TemporaryFile::sync_and_close()
{
  const int fd = m_fd;
  // m_fd is cleared first so the destructor never closes this descriptor again, whether the sync
  // succeeds or fails.
  m_fd = -1;
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    throw Error(m_failed + errno_text(error));
  }
  // An EINTR from close is let pass; any other close error fails the write.
  if (::close(fd) != 0 && errno != EINTR) {
    throw Error(m_failed + errno_text(errno));
  }
}

TemporaryFolder::TemporaryFolder(const std::string& prefix)
{
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  const std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  create(pattern, "cannot create a temporary folder from " + pattern + ": ");
}

TemporaryFolder::TemporaryFolder(const std::string& parent, const std::string& prefix,
                                 const std::string& failed)
{
  create(text::join_path(parent, prefix + "-XXXXXX"), failed);
}

void TemporaryFolder::create(const std::string& pattern, const std::string& failed)
{
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, null-terminated copy of the
  // pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // No signal ends the process between making the folder and arming its removal.
  HoldEndingSignals held;
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw Error(failed + errno_text(errno));
  }
  m_path = buffer.data();
  m_cleanup.emplace(m_path, CleanupKind::tree);
}

TemporaryFolder::~TemporaryFolder()
{
  if (m_cleanup) { // not kept
    // Removal errors are ignored so the destructor never throws.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
}

void TemporaryFolder::keep()
{
  m_cleanup.reset();
}

} // namespace tarnwick::files
