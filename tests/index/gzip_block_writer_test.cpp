// Blocks compressed apart, on several threads, still form one gzip stream
// that zlib reads back byte for byte.
#include "index/gzip_block_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include "index/index_test_support.hpp"
#include "seq/mt_random.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::read_file;
using testing_support::read_gzip_file;
using testing_support::scratch_dir;

TEST(GzipBlockWriter, OneStreamWhateverTheThreadsAndBlocks) {
  // Compressible and incompressible stretches, written in uneven pieces.
  MT_random rng(9);
  std::string data;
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
                         setup{1, Z_DEFAULT_STRATEGY, 8, size_t{1} << 20}}) {
    SCOPED_TRACE("threads " + std::to_string(s.threads) + " block " + std::to_string(s.block));
    scratch_dir dir;
    const std::string path = dir.file("out.gz");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    {
      gzip_block_writer out(fd, s.level, s.strategy, s.threads, s.block);
      for (size_t at = 0; at < data.size();) {
        const size_t piece = std::min<size_t>(data.size() - at, 1 + rng.genrand64_int64() % 3000);
        ASSERT_TRUE(out.write(data.data() + at, piece));
        at += piece;
      }
      ASSERT_TRUE(out.finish());
      EXPECT_EQ(out.uncompressed_size(), data.size());
    }
    ::close(fd);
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
  EXPECT_EQ(index_testing::count_gzip_members(read_file(path)).count, 1);
  EXPECT_EQ(read_gzip_file(path), "");

  // A descriptor that refuses writes: the writer reports it.
  const int read_only = ::open(path.c_str(), O_RDONLY);
  gzip_block_writer out(read_only, 1, Z_DEFAULT_STRATEGY, 2, 1000);
  std::string data(10000, 'x');
  out.write(data.data(), data.size());
  EXPECT_FALSE(out.finish());
  ::close(read_only);
}

}  // namespace
