#include "seq/read_exact.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/cli.hpp"

namespace {

using testing_support::scratch_dir;
using testing_support::write_gzip_file;

// Whole fields or nothing: a stream that ends inside a field is short, and a
// read of 0 bytes always succeeds.
TEST(ReadExact, ReadsWholeFieldsAndTellsAShortStream) {
  scratch_dir dir;
  const std::string path = dir.file("ten.gz");
  write_gzip_file(path, "0123456789");
  gzFile in = gzopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char buf[16] = {};
  EXPECT_TRUE(read_exact(in, buf, 0));
  EXPECT_TRUE(read_exact(in, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_TRUE(read_exact(in, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "4567");
  EXPECT_FALSE(read_exact(in, buf, 4));  // two bytes left
  gzclose(in);
}

}  // namespace
