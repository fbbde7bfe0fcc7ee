/*
 * Redirects a file descriptor into an unlinked scratch file so that a test can read back
 * everything written to it. The constructor saves a duplicate of the descriptor and points the
 * descriptor at the scratch file. restore() puts the saved duplicate back, and text() calls it
 * first and then reads the file from its start.
 */
#include "tests/support/capture.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace tarnwick::test {
namespace {

// Flushing before each dup2 keeps text still in a stream buffer on the side of the switch where it
// was written.
void flush_all()
{
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
}

} // namespace

CapturedFd::CapturedFd(int fd) : m_fd(fd)
{
  std::string name = (std::filesystem::temp_directory_path() / "tarnwick-captured-XXXXXX").string();
  // mkstemp fills in the XXXXXX of `name` in place, so the unlink below removes the real file and
  // leaves only the open descriptor.
  m_file = ::mkstemp(name.data());
  if (m_file < 0) {
    throw std::runtime_error("cannot make a file to capture into: "
                             + std::string(std::strerror(errno)));
  }
  ::unlink(name.c_str());
  flush_all();
  m_saved = ::dup(fd);
  if (m_saved < 0 || ::dup2(m_file, fd) < 0) {
    const std::string why = std::strerror(errno);
    if (m_saved >= 0) {
      ::close(m_saved);
    }
    ::close(m_file);
    throw std::runtime_error("cannot capture a file descriptor: " + why);
  }
}

CapturedFd::~CapturedFd()
{
  restore();
  if (m_file >= 0) {
    ::close(m_file);
  }
}

void CapturedFd::restore()
{
  if (m_saved >= 0) {
    flush_all();
    ::dup2(m_saved, m_fd);
    ::close(m_saved);
    // Clearing m_saved makes a second restore, such as the destructor's after text(), do nothing.
    m_saved = -1;
  }
}

std::string CapturedFd::text()
{
  restore();
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    // pread takes an explicit offset, so the file position left by the captured writes does not
    // matter.
    const ssize_t got = ::pread(m_file, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return text;
}

} // namespace tarnwick::test
