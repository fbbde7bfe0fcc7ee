/*
 * Opens and reads regular files only, refusing FIFOs, devices, folders and sockets, and reads
 * whole files up to a size cap. open_regular_file checks the path with stat, opens with O_NONBLOCK
 * so a FIFO cannot block, checks the type again on the descriptor, then clears O_NONBLOCK.
 * Failures fill a FileProblem instead of throwing. read_regular_file builds on it and fills a
 * ReadProblem. The overloads without a problem argument turn these records into FileNotFoundError
 * or tarnwick::Error messages.
 */
#include "tarnwick/files/regular_file.hpp"

#include <fcntl.h>
#include <string_view>
#include <system_error>

#include "tarnwick/text/error.hpp"
#include "tarnwick/text/printed.hpp"

namespace tarnwick::files {

namespace {

std::string quoted_path(const std::filesystem::path& path)
{
  return "'" + text::shown_path(path.string()) + "'";
}

// What stands at a path instead of a regular file; nothing for a regular file.
std::optional<std::string_view> not_regular(mode_t mode)
{
  if (S_ISREG(mode)) {
    return std::nullopt;
  }
  if (S_ISFIFO(mode)) {
    return "Is a FIFO";
  }
  if (S_ISCHR(mode)) {
    return "Is a character device";
  }
  if (S_ISDIR(mode)) {
    return "Is a directory";
  }
  if (S_ISSOCK(mode)) {
    return "Is a socket";
  }
  if (S_ISBLK(mode)) {
    return "Is a block device";
  }
  return "Is not a regular file";
}

// Records the failure and hands back an invalid Fd, so a caller can fail in one return statement.
Fd refuse(FileProblem& problem, int error, std::string reason)
{
  problem = {error, std::move(reason)};
  return Fd();
}

// Throws the error of open_regular_file(path) for `problem`.
[[noreturn]] void throw_open_problem(const FileProblem& problem, const std::filesystem::path& path)
{
  // ENOENT and ENOTDIR become FileNotFoundError; any other errno, or a non-regular kind with error
  // 0, becomes a plain Error.
  if (problem.missing()) {
    throw FileNotFoundError("No such file or directory: " + quoted_path(path));
  }
  throw Error(problem.reason + ": " + quoted_path(path));
}

// Only cannot_read stores an errno here; for cannot_open open_regular_file has already filled
// problem.file, and overwriting it would lose that reason.
std::nullopt_t refuse(ReadProblem& problem, ReadFailure failure, int error = 0,
                      std::optional<std::uint64_t> size = std::nullopt)
{
  problem.failure = failure;
  if (failure == ReadFailure::cannot_read) {
    problem.file = {error, errno_text(error)};
  }
  problem.size = size;
  return std::nullopt;
}

} // namespace

std::string errno_text(int error)
{
  return std::generic_category().message(error);
}

bool write_all(int fd, std::string_view bytes)
{
  // A short write moves the view past the bytes taken and the loop writes the rest; EINTR retries
  // the same write.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

Fd open_regular_file(const std::filesystem::path& path, OpenFor mode, FileProblem& problem)
{
  // An empty path is reported as ENOENT, so FileProblem::missing() treats it as nothing there.
  if (path.empty()) {
    return refuse(problem, ENOENT, errno_text(ENOENT));
  }
  // A device is not even opened (opening some has effects of its own); the check on the open
  // descriptor below covers a file replaced in between.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (const auto kind = not_regular(st.st_mode)) {
      return refuse(problem, 0, std::string(*kind));
    }
  } else if (errno != ENOENT || mode == OpenFor::reading) {
    return refuse(problem, errno, errno_text(errno));
  }
  // O_NONBLOCK: opening a FIFO does not wait for its other end.
  const int access = mode == OpenFor::reading ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
  Fd fd(::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd) {
    return refuse(problem, errno, errno_text(errno));
  }
  // The type is checked again on the open descriptor because the path may have been replaced by a
  // FIFO or device between stat and open.
  if (::fstat(fd.get(), &st) != 0) {
    return refuse(problem, errno, errno_text(errno));
  }
  if (const auto kind = not_regular(st.st_mode)) {
    return refuse(problem, 0, std::string(*kind));
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  // Clearing O_NONBLOCK gives blocking reads and writes on the returned descriptor.
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return refuse(problem, errno, errno_text(errno));
  }
  return fd;
}

Fd open_regular_file(const std::filesystem::path& path)
{
  FileProblem problem;
  Fd fd = open_regular_file(path, OpenFor::reading, problem);
  if (!fd) {
    throw_open_problem(problem, path);
  }
  return fd;
}

std::optional<FileContent> read_regular_file(const std::filesystem::path& path,
                                             std::uint64_t max_size, ReadProblem& problem)
{
  const Fd fd = open_regular_file(path, OpenFor::reading, problem.file);
  if (!fd) {
    return refuse(problem, ReadFailure::cannot_open);
  }
  FileContent content;
  if (::fstat(fd.get(), &content.status) != 0) {
    return refuse(problem, ReadFailure::cannot_read, errno);
  }
  const auto size = static_cast<std::uint64_t>(content.status.st_size);
  // Example: with max_size 100 and a stated size of 150 the read fails here with size 150
  // recorded, before any byte is read.
  if (size > max_size) {
    return refuse(problem, ReadFailure::too_large, 0, size);
  }
  // The size is a hint: a file that grows while it is read is cut off at the cap all the same.
  content.bytes.reserve(static_cast<std::size_t>(size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return refuse(problem, ReadFailure::cannot_read, errno);
    }
    if (got == 0) {
      return content;
    }
    // Checked before appending, so the content never exceeds max_size; a file that grew after
    // fstat fails here with no size recorded.
    if (content.bytes.size() + static_cast<std::uint64_t>(got) > max_size) {
      return refuse(problem, ReadFailure::too_large);
    }
    content.bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string read_regular_file(const std::filesystem::path& path, std::uint64_t max_size,
                              std::string_view shown)
{
  ReadProblem problem;
  if (std::optional<FileContent> content = read_regular_file(path, max_size, problem)) {
    return std::move(content->bytes);
  }
  // shown replaces the path in the messages only when it is not empty.
  const std::filesystem::path named = shown.empty() ? path : std::filesystem::path(shown);
  switch (problem.failure) {
  case ReadFailure::cannot_open:
    throw_open_problem(problem.file, named);
  case ReadFailure::cannot_read:
    throw Error("Cannot read file: " + quoted_path(named) + ": " + problem.file.reason);
  case ReadFailure::too_large:
    // too_large leaves the switch for the message below; the other two cases always throw.
    break;
  }
  // Example: size 150 and max 100 give "holds 150 bytes, more than 100"; with no size it is "holds
  // more than 100 bytes".
  const std::string holds =
      problem.size ? std::to_string(*problem.size) + " bytes, more than " + std::to_string(max_size)
                   : "more than " + std::to_string(max_size) + " bytes";
  throw Error("File too large: " + quoted_path(named) + " holds " + holds);
}

} // namespace tarnwick::files
