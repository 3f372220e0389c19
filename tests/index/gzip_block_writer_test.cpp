// Blocks compressed apart, on several threads, still form one gzip stream
// that zlib reads back byte for byte.
#include "index/gzip_block_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include "index/index_test_support.hpp"
#include "index/work_pool.hpp"
#include "seq/mt_random.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::read_file;
using testing_support::read_gzip_file;
using testing_support::scratch_dir;

// Each setup sends the same data through a new writer and must give one gzip member that inflates
// back to it. Blocks run from 777 bytes up to 1 MiB, which is more than the whole data, so both a
// stream of many blocks and a stream of one are covered.
TEST(GzipBlockWriter, OneStreamWhateverTheThreadsAndBlocks) {
  // Compressible and incompressible stretches, written in uneven pieces.
  MT_random rng(9);
  std::string data;
  // Whole runs of 0 to 4999 bytes are appended, so the size ends between 300000 and 304998. The
  // fixed seed gives the same data on every run.
  while (data.size() < 300000) {
    const size_t run = rng.genrand64_int64() % 5000;
    const bool noise = rng.genrand64_int64() & 1;
    for (size_t i = 0; i < run; ++i) data += noise ? static_cast<char>(rng.genrand64_int64()) : 'A';
  }
  struct setup {
    int level, strategy;
    unsigned threads;
    size_t block;
  };
  for (const setup& s : {setup{1, Z_DEFAULT_STRATEGY, 1, 4096}, setup{1, Z_DEFAULT_STRATEGY, 4, 1000},
                         setup{6, Z_DEFAULT_STRATEGY, 3, 65536}, setup{1, Z_HUFFMAN_ONLY, 2, 777},
                         setup{3, Z_DEFAULT_STRATEGY, 2, 65536}, setup{1, Z_DEFAULT_STRATEGY, 8, size_t{1} << 20}}) {
    SCOPED_TRACE("threads " + std::to_string(s.threads) + " block " + std::to_string(s.block));
    scratch_dir dir;
    const std::string path = dir.file("out.gz");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    {
      // The inner braces end the writer before close(fd), so whatever its destructor still does
      // finds the descriptor open.
      gzip_block_writer out(fd, s.level, s.strategy, s.threads, s.block);
      for (size_t at = 0; at < data.size();) {
        // Pieces are 1 to 3000 bytes, cut to what is left. With blocks of 1000 one piece can cross
        // several block ends, while with blocks of 65536 many pieces share a block.
        const size_t piece = std::min<size_t>(data.size() - at, 1 + rng.genrand64_int64() % 3000);
        ASSERT_TRUE(out.write(data.data() + at, piece));
        at += piece;
      }
      ASSERT_TRUE(out.finish());
      EXPECT_EQ(out.uncompressed_size(), data.size());
    }
    ::close(fd);
    // Members are counted on the raw bytes because zlib's gzip reading functions join consecutive
    // members silently. Equal text alone would not prove that there is a single stream.
    const auto members = index_testing::count_gzip_members(read_file(path));
    EXPECT_TRUE(members.ok);
    EXPECT_EQ(members.count, 1);
    EXPECT_FALSE(members.trailing_garbage);
    EXPECT_EQ(read_gzip_file(path), data);
  }
}

TEST(GzipBlockWriter, EmptyStreamAndWriteFailure) {
  scratch_dir dir;
  const std::string path = dir.file("empty.gz");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  {
    gzip_block_writer out(fd, 1, Z_DEFAULT_STRATEGY, 2);
    EXPECT_TRUE(out.finish());
  }
  ::close(fd);
  // zlib also reads a file of zero bytes as empty text, so the count of 1 is what shows that
  // finish() wrote a real, empty member.
  EXPECT_EQ(index_testing::count_gzip_members(read_file(path)).count, 1);
  EXPECT_EQ(read_gzip_file(path), "");

  // A descriptor that refuses writes: the writer reports it.
  const int read_only = ::open(path.c_str(), O_RDONLY);
  gzip_block_writer out(read_only, 1, Z_DEFAULT_STRATEGY, 2, 1000);
  std::string data(10000, 'x');
  // The result is not checked here because the failure need not be known yet. The test only
  // requires that finish() reports it.
  out.write(data.data(), data.size());
  EXPECT_FALSE(out.finish());
  ::close(read_only);
}

TEST(GzipBlockWriter, AHeadGivenLastGoesInFront) {
  // The head is reserved, the rest written (several blocks of it compressed
  // meanwhile), then the head filled: the stream reads head + rest, and the
  // same bytes as writing both in order, whatever the pool.
  MT_random rng(4);
  std::string rest;
  for (int i = 0; i < 20000; ++i) rest += "ACGT"[rng.genrand64_int64() % 4];
  const std::string head = "HEAD-0123456789";
  struct setup {
    unsigned pool_threads;
    size_t block;
  };
  std::string reference;
  // Head and rest are 15 + 20000 bytes. Block 64 leaves room for rest bytes right behind the head,
  // and block 100000 can hold everything at once.
  for (const setup& s : {setup{0, 1000}, setup{1, 1000}, setup{4, 1000}, setup{3, 64}, setup{2, 100000}}) {
    SCOPED_TRACE("pool " + std::to_string(s.pool_threads) + " block " + std::to_string(s.block));
    scratch_dir dir;
    const std::string path = dir.file("out.gz"), plain = dir.file("plain.gz");
    for (const std::string& file : {path, plain}) {
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      {
        // The pool is declared before the writer that uses it, so it is destroyed after it.
        work_pool pool(s.pool_threads);
        gzip_block_writer out(fd, 1, Z_DEFAULT_STRATEGY, pool, s.block);
        if (file == path) {
          out.reserve_head(head.size());
          // Steps of 700 do not line up with any of the block sizes, so writes cross block ends.
          for (size_t at = 0; at < rest.size(); at += 700)
            ASSERT_TRUE(out.write(rest.data() + at, std::min<size_t>(700, rest.size() - at)));
          // Nothing may reach the file before the head is known.
          EXPECT_EQ(read_file(file), "");
          ASSERT_TRUE(out.fill_head(head.data(), head.size()));
        } else {
          ASSERT_TRUE(out.write(head.data(), head.size()));
          ASSERT_TRUE(out.write(rest.data(), rest.size()));
        }
        ASSERT_TRUE(out.finish());
      }
      ::close(fd);
    }
    EXPECT_EQ(read_gzip_file(path), head + rest);
    // Comparing compressed bytes is stricter than comparing text: it also fails if the late head
    // moves the places where blocks are cut.
    EXPECT_EQ(read_file(path), read_file(plain));
    // Block size may change the compressed bytes, so only the setups with block 1000 (pools of 0,
    // 1 and 4 threads) share a reference, taken from the first of them.
    if (s.block == 1000) {
      if (reference.empty()) reference = read_file(path);
      EXPECT_EQ(read_file(path), reference);  // the threads change nothing
    }
  }
}

TEST(GzipBlockWriter, AReservedHeadMustBeFilledWithItsSize) {
  scratch_dir dir;
  const std::string path = dir.file("out.gz");
  // Round 0 never fills the head, and round 1 offers 3 bytes for the 8 reserved. Both must make
  // finish() fail.
  for (int wrong_size : {0, 1}) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    work_pool pool(2);
    gzip_block_writer out(fd, 1, Z_DEFAULT_STRATEGY, pool, 100);
    out.reserve_head(8);
    std::string data(1000, 'x');
    out.write(data.data(), data.size());
    if (wrong_size) {
      EXPECT_FALSE(out.fill_head("abc", 3));
    }
    EXPECT_FALSE(out.finish());  // never filled (or not with its size)
    ::close(fd);
  }
}

}  // namespace
