#include "seq/fast_reader.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/cli.hpp"

namespace {

using testing_support::scratch_dir;
using testing_support::write_file;
using testing_support::write_gzip_file;

struct record {
  std::string name, seq, qual;
  bool fastq;
  bool operator==(const record&) const = default;
};

std::vector<record> read_all(const std::string& path, bool trim, int& last_status) {
  fast reader(path, trim);
  std::vector<record> out;
  for (;;) {
    fast_t r = reader.get_next_record();
    if (reader.status < 0) break;
    out.push_back({r.name, r.seq, r.qual, r.is_fastq});
  }
  last_status = reader.status;
  return out;
}

// The same through one record reused for every call, as the aligner reads;
// it starts out holding a long stale record. last receives what it holds at
// the end.
std::vector<record> read_all_into_one(const std::string& path, bool trim, int& last_status, record& last) {
  fast reader(path, trim);
  std::vector<record> out;
  fast_t r{std::string(300, 'n'), std::string(500, 'A'), std::string(500, 'I'), false};
  for (;;) {
    reader.get_next_record(r);
    if (reader.status < 0) break;
    out.push_back({r.name, r.seq, r.qual, r.is_fastq});
  }
  last_status = reader.status;
  last = {r.name, r.seq, r.qual, r.is_fastq};
  return out;
}

const std::string MIXED =
    "@r1 extra/1\nACGT\n+\nIIII\n"
    "@r2\nAC\nGT\n+r2\n@II#\n"       // quality that starts with '@'
    ">f1 desc\nACG\nTTA\n"           // FASTA split over lines
    ">empty\n>f2\nGG\n";             // empty record skipped

TEST(FastReader, ReadsMixedFastqAndFasta) {
  scratch_dir dir;
  write_file(dir.file("r.fq"), MIXED);
  int status = 0;
  auto recs = read_all(dir.file("r.fq"), true, status);
  EXPECT_EQ(status, fast::END_OF_INPUT);
  const std::vector<record> want = {{"r1", "ACGT", "IIII", true},
                                    {"r2", "ACGT", "@II#", true},
                                    {"f1", "ACGTTA", "*", false},
                                    {"f2", "GG", "*", false}};
  EXPECT_EQ(recs, want);
  auto untrimmed = read_all(dir.file("r.fq"), false, status);
  ASSERT_EQ(untrimmed.size(), 4u);
  EXPECT_EQ(untrimmed[0].name, "r1 extra/1");
  EXPECT_EQ(untrimmed[2].name, "f1 desc");
}

TEST(FastReader, GzipAndStandardInputGiveTheSameRecords) {
  scratch_dir dir;
  write_file(dir.file("r.fq"), MIXED);
  write_gzip_file(dir.file("r.fq.gz"), MIXED);
  int s1 = 0, s2 = 0;
  auto plain = read_all(dir.file("r.fq"), true, s1);
  auto gz = read_all(dir.file("r.fq.gz"), true, s2);
  EXPECT_EQ(plain, gz);
  EXPECT_EQ(s2, fast::END_OF_INPUT);

  // Standard input: swap fd 0 for the gzip file for the duration of the read.
  int saved = dup(0);
  FILE* f = fopen(dir.file("r.fq.gz").c_str(), "r");
  ASSERT_NE(f, nullptr);
  dup2(fileno(f), 0);
  int s3 = 0;
  auto from_stdin = read_all("-", true, s3);
  dup2(saved, 0);
  close(saved);
  fclose(f);
  EXPECT_EQ(from_stdin, plain);
}

TEST(FastReader, WindowsLineEndsGiveTheSameRecordsAsUnixOnes) {
  // The carriage return is no part of a name, trimmed or whole: SAM readers
  // such as Picard refuse a read name that ends in one.
  scratch_dir dir;
  const std::string unix_text =
      "@r1 desc\nAC\n+\nII\n"
      ">f1\nACG\nTT\n"
      "@r2\nACGT\n+r2\nI@+I\n"
      "@r3\nA\n+\n@\n";
  std::string windows_text;
  for (char c : unix_text) windows_text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  write_file(dir.file("unix.fq"), unix_text);
  write_file(dir.file("windows.fq"), windows_text);
  for (bool trim : {false, true}) {
    int unix_status = 0, windows_status = 0;
    const auto want = read_all(dir.file("unix.fq"), trim, unix_status);
    const auto got = read_all(dir.file("windows.fq"), trim, windows_status);
    ASSERT_EQ(want.size(), 4u);
    EXPECT_EQ(got, want) << "trim " << trim;
    EXPECT_EQ(windows_status, unix_status);
    EXPECT_EQ(got[0].name, trim ? "r1" : "r1 desc");
  }
}

TEST(FastReader, MalformedAndDamagedInputIsReportedNotTreatedAsEnd) {
  scratch_dir dir;
  struct bad_case {
    std::string text;
    int status;
    size_t good_records;
  };
  const std::vector<bad_case> cases = {
      {"@r1\nACGT\n+\nIII\n", fast::MALFORMED, 0},                  // quality one short
      {"@r1\nACGT\n+\nIIII\n@r2\nACGT\n+", fast::MALFORMED, 1},     // nothing after '+'
      {"@r1\nACGT\n+\nIIII\n@r2\nACGT\n+\nII", fast::MALFORMED, 1},
  };
  for (const auto& c : cases) {
    write_file(dir.file("bad.fq"), c.text);
    int status = 0;
    auto recs = read_all(dir.file("bad.fq"), true, status);
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(recs.size(), c.good_records) << c.text;
  }
  fast reader(dir.file("bad.fq"), true);
  reader.get_next_record();
  reader.get_next_record();
  EXPECT_NE(reader.failure_message().find("malformed FASTQ record 2"), std::string::npos);

  // A gzip file cut short: the records before the damage come back, then -3.
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "@r" + std::to_string(i) + "\nACGTACGTAC\n+\nIIIIIIIIII\n";
  write_gzip_file(dir.file("all.fq.gz"), many);
  std::string gz = testing_support::read_file(dir.file("all.fq.gz"));
  write_file(dir.file("cut.fq.gz"), gz.substr(0, gz.size() / 2));
  int status = 0;
  auto recs = read_all(dir.file("cut.fq.gz"), true, status);
  EXPECT_EQ(status, fast::READ_ERROR);
  EXPECT_GT(recs.size(), 0u);
  EXPECT_LT(recs.size(), 20000u);
}

TEST(FastReader, ReadingIntoOneRecordGivesTheSameRecordsAndEmptiesItAtTheEnd) {
  scratch_dir dir;
  const std::vector<std::string> inputs = {
      MIXED,
      "",
      "@long/1\n" + std::string(200, 'C') + "\n+\n" + std::string(200, 'F') + "\n@s\nA\n+\nI\n>f\nGT\n",
      "@r1\nACGT\n+\nIIII\n@r2\nACGT\n+\nII",  // malformed second record
  };
  for (const std::string& text : inputs) {
    write_file(dir.file("r.fq"), text);
    for (const bool trim : {true, false}) {
      int want_status = 0, got_status = 0;
      record last;
      const auto want = read_all(dir.file("r.fq"), trim, want_status);
      EXPECT_EQ(read_all_into_one(dir.file("r.fq"), trim, got_status, last), want) << text;
      EXPECT_EQ(got_status, want_status) << text;
      EXPECT_EQ(last, (record{"", "", "", true})) << text;
    }
  }
}

TEST(FastReader, EndOfInputRepeatsAndEmptyFileHasNoRecord) {
  scratch_dir dir;
  write_file(dir.file("e.fq"), "");
  fast reader(dir.file("e.fq"), true);
  for (int i = 0; i < 3; ++i) {
    fast_t r = reader.get_next_record();
    EXPECT_EQ(reader.status, fast::END_OF_INPUT);
    EXPECT_TRUE(r.seq.empty());
  }
  fast missing;
  EXPECT_FALSE(missing.open_file(dir.file("nope.fq")));
}

// Records that span the reading thread's chunks (a quarter of a megabyte)
// come out whole, plain and gzip; a rewind starts again from the first record
// however far the thread had read ahead.
TEST(FastReader, RecordsAcrossChunksAndRewindAfterReadingAhead) {
  scratch_dir dir;
  std::string text;
  std::vector<record> want;
  for (int i = 0; i < 6000; ++i) {
    const std::string seq(37 + i % 211, "ACGT"[i % 4]), qual(seq.size(), static_cast<char>('!' + i % 60));
    text += "@read" + std::to_string(i) + "\n" + seq + "\n+\n" + qual + "\n";
    want.push_back({"read" + std::to_string(i), seq, qual, true});
  }
  write_file(dir.file("big.fq"), text);
  write_gzip_file(dir.file("big.fq.gz"), text);
  for (const char* name : {"big.fq", "big.fq.gz"}) {
    SCOPED_TRACE(name);
    int status = 0;
    EXPECT_EQ(read_all(dir.file(name), true, status), want);
    EXPECT_EQ(status, fast::END_OF_INPUT);
    fast reader(dir.file(name), true);
    for (int i = 0; i < 10; ++i) reader.get_next_record();
    ASSERT_TRUE(reader.rewind());
    for (const record& r : want) {
      const fast_t got = reader.get_next_record();
      ASSERT_EQ(got.name, r.name);
      ASSERT_EQ(got.seq, r.seq);
    }
  }
}

// A FIFO whose writer goes quiet, still open, after more than a chunk: the
// reader gives the records of the first chunk while its thread waits for the
// next, and closing it returns at once instead of waiting for the writer.
TEST(FastReader, ClosingAPipeWhoseWriterWentQuietDoesNotWait) {
  scratch_dir dir;
  const std::string fifo = dir.file("reads.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // the writer's "may go" signal
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int out = ::open(fifo.c_str(), O_WRONLY);
    std::string text;
    while (text.size() < (size_t{3} << 17)) text += "@r1\nACGT\n+\nIIII\n";
    if (write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(1);
    char c;
    ::close(fds[1]);
    while (read(fds[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  ::close(fds[0]);
  {
    fast reader(fifo, true);
    const fast_t got = reader.get_next_record();
    EXPECT_EQ(got.seq, "ACGT");
    // The thread is reading ahead, and waits for the writer once the input
    // is drained; the reader goes out of scope meanwhile.
    usleep(100000);
  }
  ::close(fds[1]);  // only now may the writer end
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
