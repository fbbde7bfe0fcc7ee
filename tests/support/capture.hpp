#pragma once

#include <string>

namespace tarnwick::test {

// What this process writes to a file descriptor (1 standard output, 2 standard error) while the
// object lives, through C stdio, iostreams or write(2) alike: the descriptor points to a scratch
// file until text() or the destructor puts it back. The streams are flushed at both ends, so
// stdio text that was still buffered lands after write(2)s made meanwhile.
class CapturedFd
{
public:
  explicit CapturedFd(int fd);
  ~CapturedFd();
  CapturedFd(const CapturedFd&) = delete;
  CapturedFd& operator=(const CapturedFd&) = delete;

  // Ends the capture and returns what was written.
  std::string text();

private:
  void restore();

  int m_fd;
  int m_saved = -1;
  int m_file = -1;
};

// Runs `body` and returns what it wrote to standard output.
template <class Body> std::string captured(Body body)
{
  CapturedFd out(1);
  body();
  return out.text();
}

// Runs `body` and returns what it wrote to standard error.
template <class Body> std::string captured_stderr(Body body)
{
  CapturedFd err(2);
  body();
  return err.text();
}

} // namespace tarnwick::test
