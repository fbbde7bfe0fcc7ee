/*
 * Wraps a libzip archive opened read-only, either on a file descriptor or on a byte buffer the
 * caller keeps, in a move-only owner whose destructor discards it without writing. The two
 * factories report failure through a ZipOpenProblem, which tells a source that could not be built
 * apart from bytes libzip rejects. The query methods each ask libzip about one entry index and
 * return nothing on a libzip error. read_entry streams an entry through one reused 64 KiB buffer
 * to a callback and counts the bytes against a cap.
 */
#include "tarnwick/xlsx/zip_archive.hpp"

#include <memory>
#include <sys/stat.h>
#include <utility>
#include <vector>
#include <zip.h>

namespace tarnwick::xlsx {

namespace {

constexpr std::size_t k_chunk_size = 64 * 1024;

struct EntryCloser
{
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The text from zip_error_strerror belongs to `error`, so it is copied into the string before
// zip_error_fini releases it; swapping the two steps would read released text.
std::string reason_of(zip_error_t& error)
{
  std::string reason = zip_error_strerror(&error);
  zip_error_fini(&error);
  return reason;
}

} // namespace

std::optional<ZipArchive> ZipArchive::from_fd(int fd, ZipOpenProblem& problem)
{
  int code = 0;
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    problem = {reason_of(error), true};
    return std::nullopt;
  }
  return ZipArchive(archive);
}

std::optional<ZipArchive> ZipArchive::from_bytes(std::span<const char> bytes,
                                                 ZipOpenProblem& problem)
{
  zip_error_t error;
  zip_error_init(&error);
  // The final 0 tells libzip not to free the buffer, so the caller keeps owning the bytes. A
  // failure here is a setup failure, not a judgement on the bytes, so not_an_archive is false.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    problem = {reason_of(error), false};
    return std::nullopt;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // No archive took over the source, so it is freed here; after a successful open it goes with
    // the archive in zip_discard.
    zip_source_free(source);
    problem = {reason_of(error), true};
    return std::nullopt;
  }
  zip_error_fini(&error);
  return ZipArchive(archive);
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : m_archive(std::exchange(other.m_archive, nullptr))
{}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept
{
  if (this != &other) {
    if (m_archive != nullptr) {
      zip_discard(m_archive);
    }
    m_archive = std::exchange(other.m_archive, nullptr);
  }
  return *this;
}

ZipArchive::~ZipArchive()
{
  if (m_archive != nullptr) {
    zip_discard(m_archive);
  }
}

std::optional<std::uint64_t> ZipArchive::entry_count() const
{
  const zip_int64_t count = zip_get_num_entries(m_archive, 0);
  if (count < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(count);
}

std::optional<std::uint64_t> ZipArchive::find_nocase(const std::string& name) const
{
  const zip_int64_t index = zip_name_locate(m_archive, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(index);
}

std::optional<ZipEntryInfo> ZipArchive::entry_info(std::uint64_t index) const
{
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(m_archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
    return std::nullopt;
  }
  ZipEntryInfo info;
  info.name = stat.name;
  if ((stat.valid & ZIP_STAT_SIZE) != 0) {
    info.size = stat.size;
  }
  info.encrypted =
      (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
  return info;
}

std::optional<std::string> ZipArchive::entry_name(std::uint64_t index) const
{
  const char* name = zip_get_name(m_archive, index, 0);
  if (name == nullptr) {
    return std::nullopt;
  }
  return std::string(name);
}

std::optional<bool> ZipArchive::is_symbolic_link(std::uint64_t index) const
{
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(m_archive, index, 0, &opsys, &attributes) != 0) {
    return std::nullopt;
  }
  // Unix archivers keep st_mode in the high 16 bits of the external attributes, and S_IFMT
  // isolates the file type: mode 0120777 gives 0120000, which is S_IFLNK. Entries from other
  // systems report false.
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

ZipRead ZipArchive::read_entry(std::uint64_t index, std::uint64_t cap,
                               const std::function<bool(std::string_view)>& chunk) const
{
  ZipRead read;
  std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(m_archive, index, 0));
  if (!file) {
    read.end = ZipReadEnd::failed;
    read.error = error();
    return read;
  }
  std::vector<char> buffer(k_chunk_size);
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0) {
      read.end = ZipReadEnd::failed;
      read.error = zip_error_strerror(zip_file_get_error(file.get()));
      return read;
    }
    if (got == 0) {
      return read;
    }
    // Bytes are counted before the cap test, so the overflowing chunk is in `bytes` but is never
    // handed on. With cap 100000, the first 65536-byte chunk is passed on; the second brings the
    // total to 131072 and ends the read as over_cap.
    read.bytes += static_cast<std::uint64_t>(got);
    if (read.bytes > cap) {
      read.end = ZipReadEnd::over_cap;
      return read;
    }
    if (!chunk(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      read.end = ZipReadEnd::stopped;
      return read;
    }
  }
}

std::string ZipArchive::error() const
{
  return zip_strerror(m_archive);
}

} // namespace tarnwick::xlsx
