// Reading ahead on a second thread gives exactly the bytes of the stream,
// joins fields across blocks, and tells a clean end from a cut or damaged one.
#include "index/gz_read_ahead.hpp"

#include <gtest/gtest.h>

#include <string>

#include "seq/mt_random.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::read_file;
using testing_support::scratch_dir;
using testing_support::write_file;
using testing_support::write_gzip_file;

std::string random_bytes(size_t n, uint64_t seed) {
  MT_random rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng.genrand64_int64() >> 56);
  return s;
}

// Reads the whole stream in fields of the sizes given in turn; returns what
// came out and whether the reader then reported a clean end.
std::string read_in_fields(const std::string& path, size_t block_size, bool threaded,
                           const std::vector<size_t>& field_sizes, bool& clean_end) {
  gzFile in = gzopen(path.c_str(), "rb");
  EXPECT_NE(in, nullptr);
  std::string out;
  {
    gz_read_ahead reader(in, block_size, threaded);
    for (size_t i = 0;; ++i) {
      const size_t n = field_sizes[i % field_sizes.size()];
      if (!reader.fill(n)) break;
      out.append(reader.data(), n);
      reader.consume(n);
    }
    // A short tail that no whole field covers stays readable as it is.
    out.append(reader.data(), reader.available());
    reader.consume(reader.available());
    clean_end = reader.at_end();
  }
  gzclose(in);
  return out;
}

TEST(GzReadAhead, GivesTheStreamBackWhateverTheBlockAndFieldSizes) {
  scratch_dir dir;
  const std::string bytes = random_bytes(100000, 3);
  write_gzip_file(dir.file("s.gz"), bytes);
  struct reading {
    size_t block_size;
    std::vector<size_t> fields;
  };
  // Blocks smaller than a field, fields that straddle every block edge, and one large block.
  const std::vector<reading> readings = {
      {5, {12}}, {7, {12, 4, 4, 64}}, {4096, {12, 4, 64, 1}}, {1 << 20, {12, 4}},
  };
  for (bool threaded : {true, false}) {
    for (const auto& r : readings) {
      bool clean = false;
      EXPECT_EQ(read_in_fields(dir.file("s.gz"), r.block_size, threaded, r.fields, clean), bytes)
          << r.block_size << (threaded ? " threaded" : "");
      EXPECT_TRUE(clean) << r.block_size;
    }
  }
}

TEST(GzReadAhead, ACutOrDamagedStreamDoesNotEndCleanly) {
  scratch_dir dir;
  const std::string bytes = random_bytes(50000, 4);
  write_gzip_file(dir.file("whole.gz"), bytes);
  const std::string file = read_file(dir.file("whole.gz"));
  struct damage {
    std::string what;
    std::string file;
  };
  std::string flipped = file;
  flipped[file.size() / 2] = static_cast<char>(flipped[file.size() / 2] ^ 0x55);
  std::string bad_crc = file;
  bad_crc[file.size() - 6] = static_cast<char>(bad_crc[file.size() - 6] ^ 1);
  const std::vector<damage> damages = {
      {"cut in the data", file.substr(0, file.size() / 2)},
      {"cut in the trailer", file.substr(0, file.size() - 3)},
      {"flipped byte in the data", flipped},
      {"wrong check sum", bad_crc},
  };
  for (bool threaded : {true, false}) {
    for (const auto& d : damages) {
      write_file(dir.file("bad.gz"), d.file);
      bool clean = true;
      const std::string out = read_in_fields(dir.file("bad.gz"), 4096, threaded, {12}, clean);
      EXPECT_FALSE(clean) << d.what;
      EXPECT_LE(out.size(), bytes.size()) << d.what;
    }
  }
}

TEST(GzReadAhead, StoppingEarlyLeavesNoThreadBehind) {
  scratch_dir dir;
  write_gzip_file(dir.file("s.gz"), random_bytes(300000, 5));
  gzFile in = gzopen(dir.file("s.gz").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  {
    gz_read_ahead reader(in, 1000);
    ASSERT_TRUE(reader.fill(12));
    reader.consume(12);
  }  // destroyed while the thread still has blocks to read
  gzclose(in);
}

}  // namespace
