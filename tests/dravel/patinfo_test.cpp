/*
 * Runs the built patinfo tool on a pattern text, stored both plain and gzip-compressed, and checks
 * its time-set listing and how it fails. The fixture's run method builds a shell command that
 * sends the tool's output to out.txt and its errors to err.txt, and returns the exit code.
 * write_gzip makes the compressed copy of the text. The expected listing names each used time set
 * once, in the order of first use.
 */
#include <cstdlib>
#include <sys/wait.h>
#include <zlib.h>

#include "tool_fixture.hpp"

namespace {

const std::string k_pattern = "// header comment > tpX ;\n"
                              "import tset tp0, tp1;\n"
                              "bitmap ($tset, tclk, tdi)\n{\n"
                              "start_label bitmap_st:\n"
                              "repeat 6        > tp0     0 X 1 ;   \r\n"
                              "                > tp1     0 X 0 ; // > tp9 ;\n"
                              "loop_1:         > tp0     1 1 1 ;\n"
                              "                > tp2     0 X 0   // no end mark\n"
                              "repeat 2        > tp3     0 X 0 ;   // trailing comment\n"
                              "}\n";

class Patinfo : public ToolDir
{
protected:
  // Runs the built tool on `pattern`; returns its exit status, output in out.txt and err.txt.
  int run(const std::filesystem::path& pattern)
  {
    // Single quotes keep each path a single shell word even when it has spaces, and every run
    // overwrites out.txt and err.txt.
    const std::string command = "'" TARNWICK_BUILD_DIR "/bin/patinfo' '" + pattern.string()
                                + "' -tset >'" + (dir() / "out.txt").string() + "' 2>'"
                                + (dir() / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    // A tool that ends by a signal yields -1, so tests that expect 0 or 1 fail.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void write_gzip(const std::filesystem::path& path, const std::string& text)
  {
    gzFile file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // gzwrite counts uncompressed bytes, so a full write returns exactly text.size().
    ASSERT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
    // gzclose writes the rest of the compressed stream, so only a Z_OK result leaves a complete
    // file.
    ASSERT_EQ(gzclose(file), Z_OK);
  }
};

} // namespace

TEST_F(Patinfo, ListsTimeSetsOfPlainAndGzipSourcesInFirstUseOrder)
{
  EXPECT_EQ(run(write("core.atp", k_pattern)), 0);
  // tp2 is missing from the listing: its line has no closing ';'. tpX and tp9 are missing too,
  // because they appear only inside comments.
  EXPECT_EQ(read_file(dir() / "out.txt"), "\ttp0 0\n\ttp1 0\n\ttp3 0\n");
  // The upper-case compressed name must still give the same listing as the plain file.
  write_gzip(dir() / "core.PATX.GZ", k_pattern);
  EXPECT_EQ(run(dir() / "core.PATX.GZ"), 0);
  EXPECT_EQ(read_file(dir() / "out.txt"), "\ttp0 0\n\ttp1 0\n\ttp3 0\n");
}

TEST_F(Patinfo, UnreadableInputFailsWithoutOutput)
{
  write_gzip(dir() / "whole.pat.gz", k_pattern);
  const auto whole = read_file(dir() / "whole.pat.gz");
  // Dropping the last 6 bytes cuts into the 8-byte gzip trailer, which holds the CRC-32 and the
  // length, so the stream cannot be read to a verified end.
  const auto cut = write("cut.pat.gz", whole.substr(0, whole.size() - 6));
  // A directory, a missing file and a truncated archive must each exit with 1, write nothing to
  // out.txt and report something in err.txt.
  for (const auto& path : {dir(), dir() / "missing.atp", cut}) {
    EXPECT_EQ(run(path), 1) << path;
    EXPECT_EQ(read_file(dir() / "out.txt"), "") << path;
    EXPECT_NE(read_file(dir() / "err.txt"), "") << path;
  }
}
