/*
 * Builds small zip archives in memory with libzip and checks that ZipArchive opens them from
 * bytes, finds entries by name regardless of letter case, and reports each entry's name, size and
 * flags. It also checks that entry contents are streamed to a callback that a byte cap or the
 * callback itself can cut short. Bytes that hold no archive must fail with a reason.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include <zip.h>

#include "tarnwick/xlsx/zip_archive.hpp"

namespace tarnwick::xlsx {
namespace {

// The bytes of a zip archive holding `entries` (name, content), compressed.
std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries)
{
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  // The extra reference keeps the buffer source alive after zip_close releases the archive, so the
  // finished bytes can still be read back below.
  zip_source_keep(source);
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    throw std::runtime_error("zip_open_from_source failed");
  }
  for (const auto& [name, content] : entries) {
    // With freep 0 the source borrows content's buffer; that stays valid because entries outlives
    // zip_close, where the data is read.
    zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
  }
  if (zip_close(archive) != 0) {
    throw std::runtime_error("zip_close failed");
  }
  zip_stat_t stat;
  zip_source_stat(source, &stat);
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  zip_source_open(source);
  zip_source_read(source, bytes.data(), bytes.size());
  zip_source_close(source);
  zip_source_free(source);
  return bytes;
}

ZipArchive open_bytes(const std::string& bytes)
{
  ZipOpenProblem problem;
  // from_bytes signals failure by an empty result and fills problem; the helper turns that into an
  // exception.
  auto archive = ZipArchive::from_bytes(bytes, problem);
  if (!archive) {
    throw std::runtime_error(problem.reason);
  }
  return std::move(*archive);
}

TEST(ZipArchiveTest, ReadsEntriesWholeUpToTheirCap)
{
  const std::string big(200'000, 'x');
  const std::string bytes = zip_bytes({{"a/Part.xml", "hello"}, {"big", big}});
  const ZipArchive archive = open_bytes(bytes);
  EXPECT_EQ(archive.entry_count(), 2u);
  EXPECT_EQ(archive.find_nocase("A/PART.XML"), 0u);
  EXPECT_EQ(archive.find_nocase("missing"), std::nullopt);
  const auto info = archive.entry_info(1);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "big");
  EXPECT_EQ(info->size, big.size());
  EXPECT_FALSE(info->encrypted);
  EXPECT_EQ(archive.is_symbolic_link(1), false);

  std::string got;
  const auto keep = [&got](std::string_view chunk) {
    got.append(chunk);
    return true;
  };
  ZipRead read = archive.read_entry(1, big.size(), keep);
  EXPECT_EQ(read.end, ZipReadEnd::whole);
  EXPECT_EQ(read.bytes, big.size());
  EXPECT_EQ(got, big);

  // The chunk that passes the cap is counted but not passed on.
  got.clear();
  // "hello" has 5 bytes against a cap of 4: the first chunk already holds all 5, so bytes reports
  // 5 while the callback receives nothing.
  read = archive.read_entry(0, 4, keep);
  EXPECT_EQ(read.end, ZipReadEnd::over_cap);
  EXPECT_EQ(read.bytes, 5u);
  EXPECT_EQ(got, "");

  // The reader of the chunks stops the read after the first.
  std::size_t chunks = 0;
  read = archive.read_entry(1, big.size(), [&chunks](std::string_view) {
    ++chunks;
    return false;
  });
  EXPECT_EQ(read.end, ZipReadEnd::stopped);
  EXPECT_EQ(chunks, 1u);
  // The count is one 64 KiB chunk, so the 200,000-byte entry arrives in chunks of that size, and
  // the chunk the callback refused is still counted.
  EXPECT_EQ(read.bytes, 64u * 1024);
}

TEST(ZipArchiveTest, RefusesBytesThatHoldNoArchive)
{
  const std::string bytes = "not a zip archive at all";
  ZipOpenProblem problem;
  EXPECT_FALSE(ZipArchive::from_bytes(bytes, problem));
  EXPECT_TRUE(problem.not_an_archive);
  EXPECT_EQ(problem.reason, "Not a zip archive");
}

} // namespace
} // namespace tarnwick::xlsx
