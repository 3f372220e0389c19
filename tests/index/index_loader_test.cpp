// The loader refuses anything that is not a whole, consistent index with one
// message and status 1, and never allocates from a count it has not checked.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "index/index_test_support.hpp"
#include "support/cli.hpp"

namespace {

using namespace index_testing;
using testing_support::read_file;
using testing_support::read_gzip_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;
using testing_support::write_gzip_file;

// A small valid index of two chromosomes, built by the command.
class IndexLoader : public testing::Test {
 protected:
  // The fixed seed gives the same bases on each run. The first 100 bases of chrA come again at the
  // end of chrB, so 87 windows of 14 bases (100 - 14 + 1) occur in both; the mutation that swaps
  // two positions needs a key with more than one.
  void SetUp() override {
    MT_random rng(11);
    std::string a, b;
    // The top two bits of a 64-bit draw are a number from 0 to 3, which picks one of the four
    // letters.
    for (int i = 0; i < 1500; ++i) a += "ACGT"[rng.genrand64_int64() >> 62];
    for (int i = 0; i < 700; ++i) b += "ACGT"[rng.genrand64_int64() >> 62];
    write_file(dir_.file("g.fa"), ">chrA\n" + a + "\n>chrB\n" + b + a.substr(0, 100) + "\n");
    ASSERT_EQ(run_cli({"index", "-I", "1", dir_.file("g.fa"), "14", index_path()}).status, 0);
    stream_ = read_gzip_file(index_path());
    ASSERT_TRUE(parse_raw_index(stream_, raw_));
  }

  std::string index_path() const { return dir_.file("g.pidx"); }

  // Loads a copy whose decompressed stream is bytes.
  void load_stream(const std::string& bytes, loaded_index& out, bool pass_genome_len = true) {
    const std::string path = dir_.file("copy.pidx");
    write_gzip_file(path, bytes);
    load_index_file(path, out, pass_genome_len);
  }

  // Refused whether or not the loader is told the genome length (only_bounded:
  // a fault only the genome length reveals).
  void expect_damaged(const std::string& bytes, const std::string& what, bool only_bounded = false) {
    for (bool pass_genome_len : {true, false}) {
      if (only_bounded && !pass_genome_len) continue;
      loaded_index index;
      load_stream(bytes, index, pass_genome_len);
      EXPECT_EQ(index.status, 1) << what;
      const std::string message = "Index file is truncated or damaged: " + dir_.file("copy.pidx") + "\n";
      // Only the end of err is compared, since progress lines may come before the refusal. The
      // size test must stand first: with a shorter err the unsigned subtraction would wrap to a
      // huge offset and compare would throw.
      EXPECT_TRUE(index.err.size() >= message.size() &&
                  index.err.compare(index.err.size() - message.size(), message.size(), message) == 0)
          << what << ": " << index.err;
    }
  }

  // Offset of the chromosome count in the stream.
  size_t chromosome_count_offset() const { return 4 * 4 + 8 + 8 + 8 + raw_.genome_bytes.size(); }

  scratch_dir dir_;
  std::string stream_;
  raw_index raw_;
};

TEST_F(IndexLoader, HeaderFailuresHaveTheirOwnMessages) {
  struct header_case {
    std::vector<int32_t> fields;
    std::string message;
  };
  const std::vector<header_case> cases = {
      {{315, 6, 1}, "Hash file is of the wrong format\n"},
      {{314, 5, 1}, "Hash file is of the wrong version\n"},
      {{314, 6, 2},
       "Incorrect number of parameters in index: 2\nPlease check that index file is correct or re-build "
       "it\n"},
  };
  for (const auto& c : cases) {
    std::string bytes = stream_;
    std::memcpy(bytes.data(), c.fields.data(), 12);
    loaded_index index;
    load_stream(bytes, index);
    EXPECT_EQ(index.status, 1);
    EXPECT_EQ(index.err, c.message);
  }
  // A FASTA file is no index (read as plain text, its first bytes are not 314).
  loaded_index fasta;
  load_index_file(dir_.file("g.fa"), fasta);
  EXPECT_EQ(fasta.status, 1);
  EXPECT_EQ(fasta.err, "Hash file is of the wrong format\n");
}

TEST_F(IndexLoader, TruncatedCopiesAreRefusedWhereverCut) {
  // Cut the compressed file: inside the gzip header, the data and the trailer.
  const std::string file = read_file(index_path());
  // A gzip header has at least 10 bytes; the trailer has 8, a CRC and then the length. So 9 and 10
  // fall on either side of the fixed header's last byte, size - 8 drops the whole trailer and size
  // - 4 only the length. The 0 gives an empty file.
  std::vector<size_t> cuts = {
      0, 1, 9, 10, 11, 20, file.size() / 2, file.size() - 8, file.size() - 4, file.size() - 1};
  for (size_t cut : cuts) {
    const std::string path = dir_.file("cut.pidx");
    write_file(path, file.substr(0, cut));
    loaded_index index;
    load_index_file(path, index);
    EXPECT_EQ(index.status, 1) << "cut at " << cut;
    EXPECT_NE(index.err.find("Index file is truncated or damaged: " + path + "\n"), std::string::npos)
        << "cut at " << cut << ": " << index.err;
  }
  // Cut the decompressed stream inside every part (re-compressed whole, so
  // only the short content can tell).
  const size_t table_header = stream_.size() - 8 * raw_.entry_count;  // roughly the groups' start
  // The part before the genome bytes is 40 bytes long: 3 falls inside the first int32, 13 in the
  // mode, 20 in the genome length and 30 in the bit count, while 4 and 40 fall between fields. The
  // cut at + 20 stops after the first name, just before its start. Size - 5 reaches back past the
  // last position, which has 4 bytes.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{4}, size_t{13}, size_t{20}, size_t{30}, size_t{40},
                     chromosome_count_offset() + 3, chromosome_count_offset() + 20, table_header / 2,
                     stream_.size() / 2, stream_.size() - 5, stream_.size() - 1}) {
    expect_damaged(stream_.substr(0, cut), "stream cut at " + std::to_string(cut));
  }
  // And anything after the last group.
  expect_damaged(stream_ + std::string(1, '\0'), "one byte too many");
}

TEST_F(IndexLoader, DamagedFilesAreRefused) {
  MT_random rng(5);
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>(rng.genrand64_int64() & 0xFF);
  // Random bytes as a plain file: not an index.
  const std::string path = dir_.file("noise.pidx");
  write_file(path, noise);
  loaded_index plain;
  load_index_file(path, plain);
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err, "Hash file is of the wrong format\n");
  // Random bytes after a valid header, inside a valid gzip stream.
  expect_damaged(stream_.substr(0, 16) + noise, "noise after the header");
  // A flipped byte inside the compressed data: the stream's checks catch it.
  std::string file = read_file(index_path());
  // An xor with a non-zero value is sure to change the byte. Only the status is checked for this
  // file, not the message.
  file[file.size() / 2] = static_cast<char>(file[file.size() / 2] ^ 0x5A);
  write_file(path, file);
  loaded_index flipped;
  load_index_file(path, flipped);
  EXPECT_EQ(flipped.status, 1);
}

TEST_F(IndexLoader, ImpossibleCountsAndFieldsAreRefusedWithoutAllocating) {
  struct mutation {
    std::string what;
    std::function<void(raw_index&)> apply;
    bool only_bounded = false;
  };
  const uint64_t huge = uint64_t{1} << 40;
  const std::vector<mutation> mutations = {
      {"mode 5", [](raw_index& r) { r.mode = 5; }},
      {"genome length 0", [](raw_index& r) { r.genome_len = 0; }},
      {"genome length 2^40", [&](raw_index& r) { r.genome_len = static_cast<int64_t>(huge); }},
      {"genome length one more", [](raw_index& r) { r.genome_len += 1; }},
      {"bit count odd to byte count", [](raw_index& r) { r.bit_len += 8; }},
      {"entry count one more", [](raw_index& r) { r.entry_count += 1; }},
      {"entry count one less", [](raw_index& r) { r.entry_count -= 1; }},
      {"entry count 2^40", [&](raw_index& r) { r.entry_count = huge; }},
      {"group count one more", [](raw_index& r) { r.group_count += 1; }},
      {"group count 2^40", [&](raw_index& r) { r.group_count = static_cast<int64_t>(huge); }},
      {"group count negative", [](raw_index& r) { r.group_count = -1; }},
      {"no groups for some entries", [](raw_index& r) { r.group_count = 0; }},
      {"gap 5", [](raw_index& r) { r.gap = 5; }},
      {"hash bits 27", [](raw_index& r) { r.hash_bits = 27; }},
      {"window 40", [](raw_index& r) { r.window = 40; }},
      {"window 30 (keys past 32 bits)", [](raw_index& r) { r.window = 30; }},
      {"keys out of order", [](raw_index& r) { std::swap(r.groups[3], r.groups[4]); }},
      {"key repeated", [](raw_index& r) { r.groups[4].first = r.groups[3].first; }},
      {"key beyond the bucket table", [](raw_index& r) { r.groups.back().first = uint64_t{1} << 62; }},
      {"position beyond the genome",
       [](raw_index& r) { r.groups.back().second.back() = static_cast<uint32_t>(r.genome_len + 1); }, true},
      {"positions not ascending",
       [](raw_index& r) {
         for (auto& [key, positions] : r.groups)
           if (positions.size() > 1) {
             std::swap(positions[0], positions[1]);
             return;
           }
         // Without a repeated key nothing would be altered and the file would load, so the unmet
         // precondition is reported by name. FAIL returns from the lambda only.
         FAIL() << "fixture has no repeated key";
       }},
  };
  for (const auto& m : mutations) {
    // Altering a copy keeps the cases independent. serialise_raw_index writes entry_count and
    // group_count as stored, so an altered count contradicts the groups that follow it.
    raw_index copy = raw_;
    m.apply(copy);
    expect_damaged(serialise_raw_index(copy), m.what, m.only_bounded);
  }

  // Counts inside the chromosome table and the groups, patched in place.
  auto patched = [&](size_t offset, const auto& value) {
    // Counts that serialise_raw_index derives from its containers can't be falsified through
    // raw_index, so they are overwritten in the bytes. The type of value sets how many bytes
    // change: int64_t 8, int32_t 4.
    std::string bytes = stream_;
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return bytes;
  };
  // From here the stream holds the count (8 bytes), then for each chromosome a name length (8),
  // the name and its start (8). With the four letters of chrA, its length is at + 8, its start at
  // + 20 and the name chrB at + 36; chr0 written there sorts before chrA.
  const size_t chromosomes = chromosome_count_offset();
  expect_damaged(patched(chromosomes, int64_t{1} << 40), "chromosome count 2^40");
  expect_damaged(patched(chromosomes, int64_t{0}), "no chromosomes");
  expect_damaged(patched(chromosomes + 8, int64_t{1} << 40), "name length 2^40");
  expect_damaged(patched(chromosomes + 8, int64_t{0}), "empty name");
  expect_damaged(patched(chromosomes + 8 + 8 + 4, int64_t{0}), "chromosome start 0");
  expect_damaged(patched(chromosomes + 8 + 8 + 4 + 8 + 8, std::array<char, 4>{'c', 'h', 'r', '0'}),
                 "names out of order");
  // The groups' start is found from the end: each group has an 8-byte key and a 4-byte count, each
  // entry a 4-byte position. Three groups with five entries would begin 3 * 12 + 5 * 4 = 56 bytes
  // before the end. Adding 8 skips the first key and lands on its count.
  const size_t groups = stream_.size() - raw_.trailing.size() - 12 * static_cast<size_t>(raw_.group_count) -
                        4 * static_cast<size_t>(raw_.entry_count);
  expect_damaged(patched(groups + 8, int32_t{2147483647}), "occurrence count 2^31 - 1");
  expect_damaged(patched(groups + 8, int32_t{0}), "occurrence count 0");
}

TEST_F(IndexLoader, BuildsBucketsByTheLookupRule) {
  loaded_index index;
  load_index_file(index_path(), index);
  ASSERT_EQ(index.status, 0) << index.err;
  EXPECT_EQ(index.bucket_count, 1u << 26);
  // A window of 14 bases gives a 28-bit key. The top 26 bits pick the bucket and the other two
  // stay in the entry, hence shift 2 and mask 3.
  EXPECT_EQ(index.bucket_shift, 2);
  EXPECT_EQ(index.key_mask, 3u);
  // Each bucket covers exactly the entries of its keys, in file order.
  uint64_t next = 1;
  // next numbers the entries from 1, as the buckets do, because a first of 0 marks an empty
  // bucket.
  for (const auto& [key, positions] : raw_.groups) {
    const index_bucket b = index.buckets[key >> 2];
    // Up to four keys share a bucket, so one key's run may be only a part of it. If keys 8 and 9
    // come first with one and two positions, bucket 2 has first 1 and end 4, while key 9 holds
    // entries 2 and 3; hence bounds and not equality.
    EXPECT_LE(b.first, next);
    EXPECT_GE(b.end, next + positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
      EXPECT_EQ(index.entries[next - 1 + i].pos, positions[i]);
      EXPECT_EQ(index.entries[next - 1 + i].key_bits, key & 3);
    }
    EXPECT_EQ(index.lookup(key), positions);
    next += positions.size();
  }
  // Without the genome length the same tables come out (the vector grows as it reads).
  loaded_index unbounded;
  load_index_file(index_path(), unbounded, false);
  ASSERT_EQ(unbounded.status, 0);
  ASSERT_EQ(unbounded.entries.size(), index.entries.size());
  EXPECT_EQ(0, std::memcmp(unbounded.entries.data(), index.entries.data(), 8 * index.entries.size()));
}

TEST(IndexBucketShift, FollowsTheWindowAndTheMode) {
  // With 26 bucket bits, modes 0 and 1 leave 2 * window - 26 bits: 22 gives 44 - 26 = 18. From
  // mode 2 on, the gap of 4 is taken off and room for one more base added, which covers the marker
  // bit above the bases: 26 gives 2 * (26 - 4 + 1) - 26 = 20.
  EXPECT_EQ(index_bucket_shift(0, 22, 4, 26), 18);
  EXPECT_EQ(index_bucket_shift(1, 12, 4, 26), 0);
  EXPECT_EQ(index_bucket_shift(1, 10, 4, 26), 0);  // negative becomes 0
  EXPECT_EQ(index_bucket_shift(2, 26, 4, 26), 20);
  EXPECT_EQ(index_bucket_shift(4, 32, 4, 26), 32);
  EXPECT_EQ(index_bucket_shift(3, 16, 4, 26), 0);
}

TEST(IndexLoaderWindow, ASmallWindowIsLeftToTheAligner) {
  scratch_dir dir;
  write_file(dir.file("g.fa"), ">c\nACGTACGTACGTTTGACCA\n");
  // Mode 0 is not sampled, so these 19 bases give 10 windows to store, where a sampled mode might
  // keep none.
  ASSERT_EQ(run_cli({"index", "-I", "0", dir.file("g.fa"), "10", dir.file("g.pidx")}).status, 0);
  loaded_index index;
  load_index_file(dir.file("g.pidx"), index);
  ASSERT_EQ(index.status, 0) << index.err;
  EXPECT_EQ(index.header.kmer_size, 10);
  EXPECT_EQ(index.err, "Loading genome...\nk-mer size: 10\nLoading index...\n");
}

}  // namespace
