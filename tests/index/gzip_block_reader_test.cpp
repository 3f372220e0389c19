// The parallel inflate of the block writer's files reads back exactly what was
// written, whatever the block size and threads; files of other writers are
// read whole (not taken, or continued on one thread); damage is never read as
// good data.
#include "index/gzip_block_reader.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "index/index_test_support.hpp"
#include "seq/mt_random.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::read_file;
using testing_support::scratch_dir;
using testing_support::write_file;

// Runs of one letter and random bytes: compressible and incompressible blocks.
std::string mixed_data(size_t n, uint64_t seed) {
  MT_random rng(seed);
  std::string data;
  while (data.size() < n) {
    const size_t run = 1 + rng.genrand64_int64() % 5000;
    const bool noise = rng.genrand64_int64() & 1;
    for (size_t i = 0; i < run && data.size() < n; ++i)
      data += noise ? static_cast<char>(rng.genrand64_int64()) : 'A';
  }
  return data;
}

// One gzip stream whose blocks end in sync flushes but refer back across
// them (as pigz writes): the markers are there, the pieces do not stand alone.
std::string dependent_blocks(const std::string& data, size_t block) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&s, data.size()) + 64 * (data.size() / block + 2), '\0');
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  for (size_t at = 0; at < data.size(); at += block) {
    const size_t n = std::min(block, data.size() - at);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    s.avail_in = static_cast<uInt>(n);
    EXPECT_EQ(deflate(&s, at + n == data.size() ? Z_FINISH : Z_SYNC_FLUSH), at + n == data.size() ? Z_STREAM_END : Z_OK);
  }
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Whether zlib reads the file as exactly data without complaint.
bool zlib_reads(const std::string& path, const std::string& data) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) return false;
  std::string got(data.size() + 1, '\0');
  const int n = gzread(in, got.data(), static_cast<unsigned>(got.size()));
  int err = Z_OK;
  gzerror(in, &err);
  gzclose(in);
  return n == static_cast<int>(data.size()) && err == Z_OK && got.substr(0, data.size()) == data;
}

// Everything the reader gives, through fill/consume in uneven steps and read.
struct read_result {
  bool ok = false;
  std::string data;
};
read_result read_all(gzip_block_reader& r, size_t expected) {
  read_result result;
  MT_random rng(3);
  for (;;) {
    const size_t n = 1 + rng.genrand64_int64() % gzip_block_reader::MAX_FIELD;
    if (rng.genrand64_int64() & 1) {
      if (!r.fill(n)) break;
      result.data.append(r.data(), n);
      r.consume(n);
    } else {
      // read() takes what it copies: asked only for what should be there.
      char buffer[300];
      const size_t m = std::min(n * 4, expected - std::min(expected, result.data.size()));
      if (m == 0) continue;
      if (!r.read(buffer, m)) break;
      result.data.append(buffer, m);
    }
  }
  // The tail shorter than the last request.
  while (r.fill(1)) {
    result.data += r.data()[0];
    r.consume(1);
  }
  result.ok = r.at_end();
  return result;
}

TEST(GzipBlockReader, ReadsTheWritersBlocksInParallelWhateverTheirSize) {
  struct setup {
    size_t data, block;
    unsigned threads;
  };
  for (const setup& s : {setup{300000, 1000, 4}, setup{200000, 777, 2}, setup{1 << 20, 65536, 8},
                         setup{5000, 65536, 3}, setup{65536 * 3, 65536, 4}, setup{1, 100, 2}}) {
    SCOPED_TRACE("data " + std::to_string(s.data) + " block " + std::to_string(s.block));
    scratch_dir dir;
    const std::string data = mixed_data(s.data, s.block), path = dir.file("x.gz");
    ASSERT_TRUE(index_testing::write_block_stream(path, data, s.block));
    auto reader = gzip_block_reader::open(path, s.threads);
    ASSERT_NE(reader, nullptr);
    const read_result got = read_all(*reader, data.size());
    EXPECT_TRUE(got.ok);
    EXPECT_TRUE(got.data == data) << got.data.size() << " of " << data.size();
    EXPECT_FALSE(reader->went_serial());
    EXPECT_EQ(reader->parallel_pieces(), std::max<uint64_t>(1, (s.data + s.block) / s.block));
  }
}

TEST(GzipBlockReader, AMarkerByChanceInsideABlockIsReadPastInParallel) {
  // Stored blocks (level 0) carry the data as it is, so the four bytes of a
  // sync marker planted in it stand in the file inside a block: in the first
  // block, twice in one block, and in blocks that end a piece or not.
  const std::string marker("\0\0\xff\xff", 4);
  std::string data = mixed_data(60000, 12);
  for (size_t at : {size_t{300}, size_t{5200}, size_t{5600}, size_t{17990}, size_t{42001}, size_t{59000}})
    data.replace(at, marker.size(), marker);
  scratch_dir dir;
  const std::string path = dir.file("x.gz");
  ASSERT_TRUE(index_testing::write_block_stream(path, data, 1000, 0));
  ASSERT_TRUE(zlib_reads(path, data));
  for (const size_t piece_bytes : {size_t{1000}, size_t{4000}, size_t{1} << 20}) {
    SCOPED_TRACE("piece bytes " + std::to_string(piece_bytes));
    auto reader = gzip_block_reader::open(path, 3, piece_bytes);
    ASSERT_NE(reader, nullptr);
    const read_result got = read_all(*reader, data.size());
    EXPECT_TRUE(got.ok);
    EXPECT_TRUE(got.data == data) << got.data.size() << " of " << data.size();
    EXPECT_FALSE(reader->went_serial());
    // One piece holds the whole stream after the first block at 1 MiB.
    if (piece_bytes < data.size()) {
      EXPECT_GT(reader->mended_pieces(), 0u);
      EXPECT_GT(reader->parallel_pieces(), 30u);
    }
  }
}

TEST(GzipBlockReader, OtherWritersFilesAreReadWholeOrLeftToZlib) {
  scratch_dir dir;
  const std::string data = mixed_data(400000, 5);
  // Dependent blocks: the first stands alone, a later one does not, and the
  // rest is inflated on one thread with the window it refers to.
  const std::string pigz_like = dir.file("dependent.gz");
  write_file(pigz_like, dependent_blocks(data + data, 4096));
  auto reader = gzip_block_reader::open(pigz_like, 4);
  ASSERT_NE(reader, nullptr);
  read_result got = read_all(*reader, 2 * data.size());
  EXPECT_TRUE(got.ok);
  EXPECT_TRUE(got.data == data + data) << got.data.size();
  EXPECT_TRUE(reader->went_serial());

  // gzip with a file name in its header, and a stream without sync flushes
  // too large for a block: not taken.
  const std::string named = dir.file("named.gz");
  std::string bytes = read_file(pigz_like);
  bytes[3] = 8;  // FNAME
  bytes.insert(10, std::string("x.pidx") + '\0');
  write_file(named, bytes);
  EXPECT_EQ(gzip_block_reader::open(named, 4), nullptr);
  const std::string one_stream = dir.file("one.gz");
  testing_support::write_gzip_file(one_stream, std::string(20 << 20, 'C'));
  EXPECT_EQ(gzip_block_reader::open(one_stream, 4), nullptr);
  // One thread is zlib's job.
  const std::string ours = dir.file("ours.gz");
  ASSERT_TRUE(index_testing::write_block_stream(ours, data, 1000));
  EXPECT_EQ(gzip_block_reader::open(ours, 1), nullptr);
  EXPECT_EQ(gzip_block_reader::open(dir.file("missing.gz"), 4), nullptr);
}

TEST(GzipBlockReader, DamageIsNeverReadAsGoodData) {
  scratch_dir dir;
  const std::string data = mixed_data(200000, 8), path = dir.file("x.gz");
  ASSERT_TRUE(index_testing::write_block_stream(path, data, 1000));
  const std::string good = read_file(path);
  struct damage {
    const char* what;
    std::string bytes;
    bool may_read = false;  // a changed byte may be one that no inflate reads (padding)
  };
  std::vector<damage> cases;
  for (size_t at : {size_t{200}, good.size() / 2, good.size() - 20}) {
    std::string b = good;
    b[at] = static_cast<char>(b[at] ^ 0x5a);
    cases.push_back({"a byte changed", b, true});
  }
  std::string crc = good;
  crc[crc.size() - 6] ^= 1;
  cases.push_back({"the trailer's CRC", crc});
  std::string size = good;
  size[size.size() - 3] ^= 1;
  cases.push_back({"the trailer's length", size});
  cases.push_back({"cut inside the data", good.substr(0, good.size() / 2)});
  cases.push_back({"cut inside the trailer", good.substr(0, good.size() - 3)});
  cases.push_back({"a second member after it", good + good});
  for (const damage& d : cases) {
    SCOPED_TRACE(d.what);
    write_file(dir.file("bad.gz"), d.bytes);
    auto reader = gzip_block_reader::open(dir.file("bad.gz"), 4);
    if (!reader) continue;  // not taken: zlib reports the damage
    const read_result got = read_all(*reader, data.size());
    if (got.ok) {
      EXPECT_TRUE(got.data == data);
    }
    // Where the verdict may go either way it is zlib's.
    if (d.may_read) {
      EXPECT_EQ(got.ok, zlib_reads(dir.file("bad.gz"), data));
    } else {
      EXPECT_FALSE(got.ok) << got.data.size();
    }
  }
  // Bytes after the trailer that are not another member are ignored, as zlib does.
  write_file(dir.file("tail.gz"), good + "junk");
  auto reader = gzip_block_reader::open(dir.file("tail.gz"), 4);
  ASSERT_NE(reader, nullptr);
  const read_result got = read_all(*reader, data.size());
  EXPECT_TRUE(got.ok);
  EXPECT_TRUE(got.data == data) << got.data.size();
}

}  // namespace
