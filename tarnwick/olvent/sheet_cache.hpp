#pragma once

// The sheet cache of the engine: the tables read from sheet files, kept while each file stays as
// it was read. Internal to the engine library; not installed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>

#include "tarnwick/kenmoor/kenmoor.hpp"
#include "tarnwick/quenby/quenby.hpp"
#include "tarnwick/vellox/vellox.hpp"

namespace tarnwick::olvent::columns {

// What the file system says of a file's content: device, inode, size, modification and change
// times. A file written again shows a new size or new times.
struct FileStamp
{
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_s = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_s = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at `path`; std::nullopt when there is none.
inline std::optional<FileStamp> stamp_of(const std::string& path)
{
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return FileStamp{static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino),
                   st.st_size,
                   st.st_mtim.tv_sec,
                   st.st_mtim.tv_nsec,
                   st.st_ctim.tv_sec,
                   st.st_ctim.tv_nsec};
}

// Whether a change made to the file after the moment `now` is bound to show in `stamp`: its times
// lie further back than the granule of the file system's clock (a clock tick; two seconds when
// the file system keeps no fractions of a second). A file written within that granule may be
// written again with the same size and the same times.
inline bool settled(const FileStamp& stamp, std::chrono::system_clock::time_point now)
{
  using namespace std::chrono;
  const nanoseconds granule = stamp.modified_ns == 0 && stamp.changed_ns == 0
                                  ? nanoseconds(seconds(2))
                                  : nanoseconds(milliseconds(50));
  const nanoseconds since_epoch = duration_cast<nanoseconds>(now.time_since_epoch());
  auto older = [&](std::int64_t s, std::int64_t ns) {
    return seconds(s) + nanoseconds(ns) + granule < since_epoch;
  };
  return older(stamp.modified_s, stamp.modified_ns) && older(stamp.changed_s, stamp.changed_ns);
}

// The tables read from sheet files, kept while each file stays as it was read: a file that
// changed, or any other state of it, is read again with the reader's own errors. Every read
// gets a new serial number, so what was derived from an earlier read can tell it is out of date.
template <class Tables> class FileCache
{
public:
  struct Entry
  {
    FileStamp stamp;
    bool settled = false; // a later change is bound to show in `stamp`
    std::uint64_t serial = 0;
    std::uint64_t checked_in = 0; // the call that last looked at the file
    Tables tables;
  };

  // The tables of the file at `path`, read with `read(path)` unless the file is unchanged since
  // its last read with the same `setting` (what else the read depends on, such as the
  // platform) and `usable`, when given, accepts the tables of that read. A file is looked at
  // once per call of a column operation (`begin_call`).
  const Entry& get(const std::string& path, const std::function<Tables(const std::string&)>& read,
                   const std::string& setting = {},
                   const std::function<bool(const Tables&)>& usable = nullptr)
  {
    const std::string key = setting.empty() ? path : setting + '\n' + path;
    auto hit = m_entries.find(key);
    const bool known = hit != m_entries.end() && (!usable || usable(hit->second.tables));
    if (known && hit->second.checked_in == m_call) {
      return hit->second;
    }
    const auto now = m_now();
    std::optional<FileStamp> stamp = stamp_of(path);
    if (stamp && known && hit->second.settled && hit->second.stamp == *stamp) {
      hit->second.checked_in = m_call;
      return hit->second;
    }
    ++m_reads;
    Tables tables = read(path);
    Entry& entry = m_entries[key];
    entry = {stamp.value_or(FileStamp{}), stamp && settled(*stamp, now), ++m_serial, m_call,
             std::move(tables)};
    return entry;
  }

  // Starts a call of a column operation: every file is looked at again.
  void begin_call() { ++m_call; }

  // Forgets every file read (the counts stay).
  void clear() { m_entries.clear(); }

  // How many times a file was read, failed reads included.
  std::uint64_t reads() const { return m_reads; }

  // Replaces the clock that says how old a file's times are (tests move it on).
  void set_clock(std::function<std::chrono::system_clock::time_point()> now)
  {
    m_now = std::move(now);
  }

private:
  std::unordered_map<std::string, Entry> m_entries;
  std::uint64_t m_serial = 0;
  std::uint64_t m_reads = 0;
  std::uint64_t m_call = 1;
  std::function<std::chrono::system_clock::time_point()> m_now = std::chrono::system_clock::now;
};

// The tables of one pin-level sheet: its levels and its clamps.
struct PinLevelTables
{
  std::shared_ptr<const quenby::PinLevelDict> levels;
  std::shared_ptr<const quenby::PinLevelDict> clamps;
};

// The tables of one time-set sheet: its periods and its clocks.
struct TimeSetTables
{
  std::shared_ptr<const vellox::TimingPeriod> timing;
  std::shared_ptr<const vellox::ClkDic> clocks;
};

// The records of one test-instance sheet, read with the pattern-set table `pattern_sets`.
struct InstanceSheet
{
  std::shared_ptr<const kenmoor::TestInstanceDict> instances;
  std::shared_ptr<const kenmoor::PatternSetDict> pattern_sets;
};

} // namespace tarnwick::olvent::columns
