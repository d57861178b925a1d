// The built program against a table of argument pairs and the digests of
// the bytes each wrote, made once by an earlier build: any change that moves
// one byte of any row, on any build, fails here. A row is never mended to
// follow a change; a row that fails is a byte the change moved.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/launch.h"
#include "tests/report_patterns.h"
#include "tests/sha256.h"

namespace {

const std::string Program = SUBSEQGEN_PROGRAM;

// The most bytes of a failure report before the empty line that ends it.
constexpr std::size_t ReportRoom = 1023;

// One row of the table: the decimal mark of the locale it runs under, how
// many bytes of standard output it holds (all of them, or the first ones
// before its reader goes) with the words that follow them, the exit status,
// the SHA-256 of those bytes, a failure's class and message ("-" for none,
// and for a message that is the system's), and the arguments.
struct Row {
  int line = 0;
  std::size_t prefix = 0;      // 0: the whole output
  std::size_t bytes = 0;       // the whole output's length; 0: not given
  bool nativeOnly = false;     // left out where the program is slowed
  bool listOnly = false;       // left out where the program cuts one command line
  bool anyByte = false;        // left out where a byte outside UTF-8 is not passed on
  Output sink = Output::File;  // where the row's output goes
  unsigned long status = 0;
  std::string digest;
  std::string className;
  std::string message;
  std::vector<std::string> arguments;
};

// The words of a row's second field after its first: "bytes=N" (the whole
// output holds N bytes), "native" (the row runs only where the program runs
// natively at full speed, neither emulated nor sanitized: its output is
// large), "lists" (only where the arguments come as a list, each as
// passed), "raw" (only where a byte outside UTF-8 reaches the program as
// passed), "to=full" and "to=gone" (the output goes to a device without
// room, or to a pipe whose reader went before the start). False for a word
// of none of these forms.
bool ReadWord(const std::string& word, Row& row) {
  if (word.starts_with("bytes=")) {
    row.bytes = std::stoul(word.substr(6));
  } else if (word == "native") {
    row.nativeOnly = true;
  } else if (word == "lists") {
    row.listOnly = true;
  } else if (word == "raw") {
    row.anyByte = true;
  } else if (word == "to=full") {
    row.sink = Output::Full;
  } else if (word == "to=gone") {
    row.sink = Output::ReaderGone;
  } else {
    return false;
  }
  return true;
}

// The decimal mark of the locale this run of the tests is under: ',' when
// SUBSEQGEN_DECIMAL_MARK says so (the run under a German locale), else '.'.
char MarkOfThisRun() {
  const char* mark = std::getenv("SUBSEQGEN_DECIMAL_MARK");
  return mark != nullptr && mark[0] == ',' ? ',' : '.';
}

// The rows of the table whose mark is this run's. Fails the test when the
// file cannot be read or a row is malformed.
std::vector<Row> RowsOfThisRun() {
  std::ifstream file(BYTE_TABLE, std::ios::binary);
  EXPECT_TRUE(file) << "cannot read " << BYTE_TABLE;
  std::vector<Row> rows;
  std::string text;
  for (int line = 1; std::getline(file, text); ++line) {
    if (text.empty() || text[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream in(text);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    if (fields.size() < 6 || fields[0].size() != 1) {
      ADD_FAILURE() << BYTE_TABLE << ":" << line << ": malformed row";
      continue;
    }
    if (fields[0][0] != MarkOfThisRun()) continue;
    std::istringstream words(fields[1]);
    std::string extent;
    words >> extent;
    Row row;
    row.line = line;
    row.prefix = extent == "all" ? 0 : std::stoul(extent);
    row.status = std::stoul(fields[2]);
    row.digest = fields[3];
    row.className = fields[4];
    row.message = fields[5];
    row.arguments.assign(fields.begin() + 6, fields.end());
    bool known = true;
    for (std::string word; words >> word;) known = known && ReadWord(word, row);
    if (!known) {
      ADD_FAILURE() << BYTE_TABLE << ":" << line << ": unknown word in " << fields[1];
      continue;
    }
    rows.push_back(row);
  }
  return rows;
}

// The rows `which` picks, run and compared: the status, the digest of the
// output and what standard error holds (nothing, or the report of the row's
// class and message, its address and module name the build's own).
void CheckRows(bool (*which)(const Row&)) {
  if (MarkOfThisRun() == ',') {
    // The run's own locale must exist, or the program falls back to C.
    if (std::setlocale(LC_ALL, "") == nullptr) GTEST_SKIP() << "the locale of this run is not installed";
    std::setlocale(LC_ALL, "C");
  }
  int checked = 0;
  int leftOut = 0;
  for (const Row& row : RowsOfThisRun()) {
    if (!which(row)) continue;
    if ((row.nativeOnly && ProgramSlowed) || (row.listOnly && !ArgumentsAsAList) ||
        (row.anyByte && !ArgumentBytesAsPassed) || (row.sink == Output::Full && !FullDeviceGiven)) {
      ++leftOut;
      continue;
    }
    ++checked;
    // A whole output goes to a file, which every build writes fastest (a
    // pipe under wine takes about a second a megabyte); a first mebibyte
    // needs a reader that can go.
    LaunchOptions options;
    options.output = row.prefix != 0 ? Output::Pipe : row.sink;
    options.readLimit = row.prefix;
    options.ownLocale = true;
    const Launched run = Launch(Program, row.arguments, options);
    const std::string what = "row " + std::to_string(row.line) + " " + ::testing::PrintToString(row.arguments);
    EXPECT_EQ(run.status, row.status) << what << ": " << run.error;
    if (row.prefix != 0) {
      ASSERT_GE(run.output.size(), row.prefix) << what << ": " << run.error;
      EXPECT_EQ(Sha256Hex(run.output.substr(0, row.prefix)), row.digest) << what << ": the first bytes differ";
    } else {
      EXPECT_EQ(Sha256Hex(run.output), row.digest) << what << ": its " << run.output.size() << " bytes differ";
      if (row.bytes != 0) {
        EXPECT_EQ(run.output.size(), row.bytes) << what;
      }
    }
    const std::string module = Quoted(ReportedFileName("subseqgen"));
    // The report's first line, its address the run's own.
    const std::string head = "Exception " + row.className + " in module " + ReportedFileName("subseqgen") + " at " +
                             AddressOf(run.error) + ".\r\n";
    if (row.className == "-") {
      EXPECT_EQ(run.error, "") << what;
    } else if (row.message == "-") {
      EXPECT_TRUE(std::regex_search(run.error, std::regex("^Exception " + row.className + " in module " + module)))
          << what << ": " << run.error;
    } else if (head.size() + row.message.size() + 2 > ReportRoom) {
      // Cut after its first ReportRoom bytes, then the empty line's CR LF.
      EXPECT_NE(AddressOf(run.error), "") << what << ": " << run.error;
      EXPECT_EQ(run.error, (head + row.message + "\r\n").substr(0, ReportRoom) + "\r\n") << what;
    } else {
      // A pipe without reader gives the system's code, which under wine is
      // not Windows' own.
      const std::string message =
          row.sink == Output::ReaderGone
              ? std::regex_replace(Quoted(row.message), std::regex("232"), std::string(BrokenPipeCodePattern))
              : Quoted(row.message);
      EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern(module, row.className, message))))
          << what << ": " << run.error;
    }
  }
  if (checked == 0 && leftOut > 0) GTEST_SKIP() << "every such row is left out here";
  EXPECT_GT(checked, 0) << "the table holds no such row";
}

// The digest the table rests on, against the vectors of FIPS 180-4 and, at
// the lengths where the padding takes one block more, against sha256sum.
TEST(ByteTable, DigestOfKnownMessages) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
  };
  for (const auto& one : cases) EXPECT_EQ(Sha256Hex(one.message), one.digest) << one.message.size() << " bytes";
}

TEST(ByteTable, WholeOutputsUpToAMillionItems) {
  CheckRows(
      [](const Row& row) { return row.prefix == 0 && row.bytes == 0 && row.sink == Output::File && row.status == 0; });
}

// Their reader goes after the first mebibyte, and the run ends as any run
// whose reader has gone, with the system's code in its message.
TEST(ByteTable, FirstMebibyteOfLargerCounts) {
  CheckRows([](const Row& row) { return row.prefix != 0; });
}

TEST(ByteTable, BadArgumentsWithTheirClassAndMessage) {
  CheckRows([](const Row& row) { return row.prefix == 0 && row.sink == Output::File && row.status != 0; });
}

// Whole outputs of the counts where the run's pieces are made side by side,
// their lengths too: every piece, the kept sequence's last ones included.
TEST(ByteTable, WholeOutputsWherePiecesAreMadeSideBySide) {
  CheckRows([](const Row& row) { return row.prefix == 0 && row.bytes != 0; });
}

// A sink that fails a write: the report, or none where the run's bytes were
// all held to its end.
TEST(ByteTable, SinksThatRefuseTheBytes) {
  CheckRows([](const Row& row) { return row.sink != Output::File; });
}

}  // namespace
