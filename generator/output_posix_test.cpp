// The channel of the real standard output on Linux: how long texts, as a
// run's pieces are, reach a file and the null device.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "generator/output.h"
#include "tests/writes_so_far.h"

namespace {

// In a child whose standard output is `path`, opened for writing: writes
// the line "N\r\n" and flushes it, as a run's first line (the channel is
// bound then), then hands N = `pieces` times the text `piece` to
// StandardOutput as element text, flushes it, and tells what the writes of
// that took. The child allocates nothing after the fork.
WritesSoFar WritePieces(const char* path, const std::string& piece, int pieces) {
  int told[2];
  if (pipe(told) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    const int target = open(path, O_WRONLY);
    if (target < 0 || dup2(target, STDOUT_FILENO) < 0) _exit(2);
    StandardOutput.WriteInteger(pieces);
    StandardOutput.WriteLineEnd();
    StandardOutput.FlushOutput();
    const WritesSoFar before = ReadWritesSoFar();
    for (int i = 0; i < pieces; ++i) StandardOutput.WriteElementText(piece.data(), piece.size());
    StandardOutput.FlushOutput();
    const WritesSoFar after = ReadWritesSoFar();
    const WritesSoFar took = {after.calls - before.calls, after.bytes - before.bytes};
    _exit(before.calls < 0 || write(told[1], &took, sizeof took) != sizeof took ? 3 : 0);
  }
  close(told[1]);
  WritesSoFar took;
  if (read(told[0], &took, sizeof took) != sizeof took) took = {};
  close(told[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return took;
}

// A file gets its bytes in writes of the whole gathering, 256 KiB, however
// they came; the null device, which reads none of them, gets each long text
// from where it lies, in a write of its own, uncopied.
TEST(StandardOutputDevice, LongTextsGoInPlaceOnlyToTheNullDevice) {
  // Ten texts as long as a piece of a run, elements and spaces.
  std::string piece;
  while (piece.size() < 60000) piece += "-123456 ";
  constexpr int Pieces = 10;
  const std::string firstLine = std::to_string(Pieces) + "\r\n";
  const std::size_t total = Pieces * piece.size();
  char path[] = "/tmp/subseqgen_output_XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  close(file);

  const WritesSoFar toFile = WritePieces(path, piece, Pieces);
  const WritesSoFar toNull = WritePieces("/dev/null", piece, Pieces);
  std::string written;
  if (FILE* back = std::fopen(path, "rb")) {
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, back)) > 0;) written.append(chunk, got);
    std::fclose(back);
  }
  unlink(path);
  if (toFile.calls < 0 || toNull.calls < 0) GTEST_SKIP() << "the kernel counts no write calls here";

  EXPECT_EQ(toFile.calls, static_cast<long>((total + 262143) / 262144));
  EXPECT_EQ(toFile.bytes, static_cast<long>(total));
  std::string expected = firstLine;
  for (int i = 0; i < Pieces; ++i) expected += piece;
  EXPECT_TRUE(written == expected) << "the file holds " << written.size() << " bytes";
  // Each text in one write, beside the few bytes gathered between two.
  EXPECT_GE(toNull.calls, Pieces);
  EXPECT_LE(toNull.calls, 2 * Pieces + 1);
  EXPECT_EQ(toNull.bytes, static_cast<long>(total));
}

}  // namespace
