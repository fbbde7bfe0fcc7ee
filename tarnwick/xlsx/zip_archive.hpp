#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tarnwick/xlsx/export.hpp"

struct zip;

namespace tarnwick::xlsx {

// Why a zip archive could not be opened: libzip's reason, and whether the bytes are no zip
// archive (else the archive could not be set up at all, as when memory runs out).
struct ZipOpenProblem
{
  std::string reason;
  bool not_an_archive = true;
};

// What a zip entry's directory record says of it.
struct ZipEntryInfo
{
  std::string name;                  // as stored
  std::optional<std::uint64_t> size; // uncompressed; nothing when not recorded
  bool encrypted = false;
};

// How a read of an entry ended.
enum class ZipReadEnd
{
  whole,    // all its data was read
  stopped,  // the reader of the chunks asked to stop
  over_cap, // more than the cap came
  failed,   // it could not be opened or read (`error`)
};

struct ZipRead
{
  ZipReadEnd end = ZipReadEnd::whole;
  std::uint64_t bytes = 0; // the bytes that came, the chunk past the cap included
  std::string error;       // libzip's reason when it failed
};

// A zip archive opened for reading, the one way the project reads one; it is closed without
// writing when it goes.
class TARNWICK_XLSX_EXPORT ZipArchive
{
public:
  // The archive in the open file `fd`, which it then owns; nothing when `fd` holds none (the
  // caller keeps `fd`), `problem` saying why.
  static std::optional<ZipArchive> from_fd(int fd, ZipOpenProblem& problem);

  // The archive held in `bytes`, which must outlive it; nothing when it holds none, `problem`
  // saying why.
  static std::optional<ZipArchive> from_bytes(std::span<const char> bytes, ZipOpenProblem& problem);

  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&& other) noexcept;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive();

  // The number of entries; nothing when the directory cannot be read (`error()` says why).
  std::optional<std::uint64_t> entry_count() const;

  // The index of the entry named `name` in any case, or nothing.
  std::optional<std::uint64_t> find_nocase(const std::string& name) const;

  // The name, size and encryption of entry `index`; nothing when they cannot be read.
  std::optional<ZipEntryInfo> entry_info(std::uint64_t index) const;

  // The name of entry `index`; nothing when it cannot be read.
  std::optional<std::string> entry_name(std::uint64_t index) const;

  // Whether entry `index` was stored as a symbolic link by a Unix system; nothing when its
  // attributes cannot be read.
  std::optional<bool> is_symbolic_link(std::uint64_t index) const;

  // Reads entry `index` in chunks of at most 64 KiB, passing each to `chunk` (false stops the
  // read), until its data ends or more than `cap` bytes came: the chunk that passes the cap
  // is not passed on. The size the directory states is not trusted.
  ZipRead read_entry(std::uint64_t index, std::uint64_t cap,
                     const std::function<bool(std::string_view)>& chunk) const;

  // libzip's reason for the last failure on the archive.
  std::string error() const;

private:
  explicit ZipArchive(zip* archive) : m_archive(archive) {}

  zip* m_archive = nullptr;
};

} // namespace tarnwick::xlsx
