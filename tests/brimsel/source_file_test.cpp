/*
 * Checks that read_source_file refuses four paths with exact messages and reads a small module as
 * it is. The refused paths are a missing file, a directory, a FIFO, and a sparse file one byte
 * over k_max_module_size. The small module must come back with its bytes unchanged and with its
 * stat size.
 */
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "tarnwick/brimsel/analysis/source_file.hpp"
#include "tarnwick/text/error.hpp"

#include "parser_test_util.hpp"

namespace tarnwick::brimsel {
namespace {

using testing::TempDirTest;

using SourceFileTest = TempDirTest;

// The messages of a source that cannot be read are the VBA side's own; the reading is that of
// files::read_regular_file.
TEST_F(SourceFileTest, UnreadableSourcesAreNamedInTheirOwnWords)
{
  const std::string missing = m_dir + "/missing.bas";
  const std::string folder = m_dir + "/folder.bas";
  std::filesystem::create_directory(folder);
  const std::string fifo = m_dir + "/pipe.bas";
  // Opening a FIFO for reading waits for a writer, so this case only passes if the file type is
  // refused before any read.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = write("huge.bas", "");
  // One byte over the limit; the expected message pairs 67108865 with 67108864, so the limit is
  // exactly k_max_module_size.
  std::filesystem::resize_file(huge, k_max_module_size + 1); // sparse: takes no room
  const std::pair<std::string, std::string> cases[] = {
      {missing, "[Errno 2] No such file or directory: '" + missing + "'"},
      {folder, "Not a regular file: '" + folder + "'"},
      {fifo, "Not a regular file: '" + fifo + "'"},
      {huge, "File too large: '" + huge + "' holds 67108865 bytes, more than 67108864"},
  };
  for (const auto& [path, message] : cases) {
    try {
      read_source_file(path);
      // ADD_FAILURE lets the loop go on to the other cases, and the path names the one that did
      // not throw.
      ADD_FAILURE() << path;
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
  // "Sub A()\r\n" is 9 bytes: the CRLF is kept as read, and st_size agrees with the byte count.
  const SourceFile file = read_source_file(write("a.bas", "Sub A()\r\n"));
  EXPECT_EQ(file.bytes, "Sub A()\r\n");
  EXPECT_EQ(file.status.st_size, 9);
}

} // namespace
} // namespace tarnwick::brimsel
