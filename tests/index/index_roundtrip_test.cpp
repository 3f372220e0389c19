// An index written by the index command and read back by the loader holds
// exactly the keys and positions of the reference, in every mode.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "index/gzip_block_reader.hpp"
#include "index/index_builder.hpp"
#include "index/index_test_support.hpp"
#include "seq/genome_reader.hpp"
#include "support/cli.hpp"

namespace {

using namespace index_testing;
using testing_support::read_file;
using testing_support::read_gzip_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;

// Chromosomes in file order; names deliberately not in name order.
struct fixture_genome {
  std::vector<std::pair<std::string, std::string>> chromosomes;
  std::string fasta;
  std::map<std::string, std::string> seqs;
  std::map<std::string, long long> starts;
};

std::string random_bases(MT_random& rng, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "ACGT"[rng.genrand64_int64() >> 62];
  return s;
}

fixture_genome make_fixture() {
  MT_random rng(7);
  const std::string repeat = random_bases(rng, 60);
  std::string chr_b = random_bases(rng, 900) + repeat + random_bases(rng, 500);
  for (size_t i = 300; i < 303; ++i) chr_b[i] = 'N';  // N breaks windows
  chr_b[700] = 'R';                                   // so does any other letter
  std::string chr_a = random_bases(rng, 400) + repeat + repeat + random_bases(rng, 300);
  for (size_t i = 100; i < 250; ++i) chr_a[i] = static_cast<char>(std::tolower(chr_a[i]));  // lower case
  fixture_genome g;
  g.chromosomes = {{"chrB", chr_b}, {"empty", ""}, {"chrA", chr_a}, {"short", "ACGTAC"}, {"chr10", repeat}};
  long long start = 1;
  for (const auto& [name, seq] : g.chromosomes) {
    g.fasta += ">" + name + " description\n";
    for (size_t i = 0; i < seq.size(); i += 70) g.fasta += seq.substr(i, 70) + "\n";
    g.seqs[name] = seq;
    g.starts[name] = start;
    start += static_cast<long long>(seq.size());
  }
  return g;
}

// The genome bytes the reference reader packs from the same file.
bit_DNA_t packed_reference(const std::string& fasta_path) {
  line_reader in;
  in.open(fasta_path);
  bit_DNA_t genome;
  std::map<std::string, long long> starts;
  long long len = 0;
  MT_random rng(0);
  testing::internal::CaptureStderr();
  read_genome_str_bit(in, genome, starts, len, rng);
  testing::internal::GetCapturedStderr();
  return genome;
}

void expect_one_gzip_stream_with_header(const std::string& path, int mode) {
  const gzip_members members = count_gzip_members(read_file(path));
  EXPECT_TRUE(members.ok);
  EXPECT_EQ(members.count, 1);
  EXPECT_FALSE(members.trailing_garbage);
  EXPECT_EQ(first_int32s(read_gzip_file(path), 4), (std::vector<int32_t>{314, 6, 1, mode}));
}

// Builds, then checks the file field by field against the brute-force model
// and every key through the loader's tables.
void check_round_trip(const std::string& fasta_path, const std::map<std::string, std::string>& seqs,
                      const std::map<std::string, long long>& starts, int k, int mode) {
  SCOPED_TRACE("k " + std::to_string(k) + " mode " + std::to_string(mode));
  scratch_dir out_dir;
  const std::string index_path = out_dir.file("g.pidx");
  const auto run = run_cli({"index", "-I", std::to_string(mode), fasta_path, std::to_string(k), index_path});
  ASSERT_EQ(run.status, 0) << run.err;
  expect_one_gzip_stream_with_header(index_path, mode);

  raw_index raw;
  ASSERT_TRUE(parse_raw_index(read_gzip_file(index_path), raw));
  const key_positions expected = expected_keys(seqs, starts, k, mode);
  uint64_t expected_entries = 0;
  for (const auto& [key, positions] : expected) expected_entries += positions.size();
  EXPECT_EQ(raw.group_map(), expected);
  EXPECT_EQ(raw.entry_count, expected_entries);
  EXPECT_EQ(raw.group_count, static_cast<int64_t>(expected.size()));
  EXPECT_EQ(raw.window, mode <= 1 ? k : k + 4);
  EXPECT_EQ(raw.gap, 4);
  EXPECT_EQ(raw.hash_bits, 26);
  EXPECT_TRUE(raw.trailing.empty());
  for (size_t g = 1; g < raw.groups.size(); ++g) EXPECT_LT(raw.groups[g - 1].first, raw.groups[g].first);

  loaded_index index;
  load_index_file(index_path, index);
  ASSERT_EQ(index.status, 0) << index.err;
  EXPECT_EQ(index.err,
            "Loading genome...\nk-mer size: " + std::to_string(raw.window) + "\nLoading index...\n");
  EXPECT_EQ(index.mode, mode);
  const bit_DNA_t reference = packed_reference(fasta_path);
  EXPECT_EQ(index.genome.bytes, reference.bytes);
  EXPECT_EQ(index.genome.bit_len, reference.bit_len);
  EXPECT_EQ(index.genome_len, static_cast<long long>(reference.size()));
  EXPECT_EQ(index.chr_starts, starts);
  EXPECT_EQ(index.entries.size(), expected_entries);
  for (const auto& [key, positions] : expected) ASSERT_EQ(index.lookup(key), positions) << "key " << key;
  // Keys next to present ones, in the same buckets, must be absent.
  for (const auto& [key, positions] : expected) {
    if (!expected.count(key + 1)) {
      EXPECT_TRUE(index.lookup(key + 1).empty());
    }
  }
}

TEST(IndexRoundTrip, EveryModeGivesBackGenomeTableAndPositions) {
  const fixture_genome g = make_fixture();
  scratch_dir dir;
  const std::string fasta = dir.file("g.fa");
  write_file(fasta, g.fasta);
  // k 12 gives bucket_shift 0 in the contiguous modes; 16 keeps key bits.
  for (int k : {12, 16})
    for (int mode = 0; mode <= 4; ++mode) check_round_trip(fasta, g.seqs, g.starts, k, mode);
}

TEST(IndexRoundTrip, LambdaGenomeInEveryMode) {
  scratch_dir dir;
  const std::string fasta = dir.file("lambda.fa");
  write_file(fasta, read_gzip_file(testing_support::source_path("data/lambda_phage.fa.gz")));
  line_reader in;
  in.open(fasta);
  std::map<std::string, std::string> seqs;
  std::map<std::string, long long> starts;
  long long len = 0;
  testing::internal::CaptureStderr();
  ASSERT_EQ(read_genome(in, seqs, starts, len), 0);
  testing::internal::GetCapturedStderr();
  for (int mode = 0; mode <= 4; ++mode) check_round_trip(fasta, seqs, starts, 22, mode);
}

TEST(IndexRoundTrip, EcoliDefaultModeBuildsAndLoads) {
  const std::string source = testing_support::shared_data_path("ecoli_536.fna.gz");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no " << source;
  scratch_dir dir;
  const std::string fasta = dir.file("ecoli.fa"), index_path = dir.file("ecoli.pidx");
  write_file(fasta, read_gzip_file(source));
  const auto run = run_cli({"index", fasta, "22", index_path});
  ASSERT_EQ(run.status, 0) << run.err;
  expect_one_gzip_stream_with_header(index_path, 1);
  loaded_index index;
  load_index_file(index_path, index);
  ASSERT_EQ(index.status, 0) << index.err;
  EXPECT_EQ(index.genome_len, 4938920);
  EXPECT_EQ(index.bucket_shift, 18);
  EXPECT_GT(index.entries.size(), 1000000u);
}

}  // namespace

namespace {

// Many small scanning pieces on several lanes give the same file as one lane:
// windows across piece boundaries are counted and stored exactly once; and
// groups laid out on the pool in stretches of a few entries (most cut short
// of a group's end, some groups longer than a stretch) are written as on one
// thread.
TEST(IndexRoundTrip, ScanPiecesAndLanesDoNotChangeTheFile) {
  const fixture_genome g = make_fixture();
  scratch_dir dir;
  write_file(dir.file("g.fa"), g.fasta);
  for (int mode = 0; mode <= 4; ++mode) {
    std::string streams[2];
    for (int variant = 0; variant < 2; ++variant) {
      index_build_t build;
      build.genome_file = dir.file("g.fa");
      build.output_file = dir.file(variant == 0 ? "one_lane.pidx" : "many_pieces.pidx");
      build.k = 12;
      build.mode = mode;
      build.threads = variant == 0 ? 1 : 4;
      build.segment_length = variant == 0 ? uint64_t{1} << 20 : 37;
      build.layout_stretch = variant == 0 ? uint64_t{1} << 18 : 3;
      testing::internal::CaptureStderr();
      const int status = build_index(build);
      testing::internal::GetCapturedStderr();
      ASSERT_EQ(status, 0);
      streams[variant] = read_gzip_file(build.output_file);
    }
    EXPECT_EQ(streams[0], streams[1]) << "mode " << mode;
  }
}

TEST(IndexRoundTrip, ParallelAndSerialLoadsFillTheSameTables) {
  // Small blocks (many pieces to inflate apart) in every mode, and the same
  // file recompressed by zlib in one piece, which the parallel load leaves to
  // zlib: every path gives the same genome, chromosomes, entries and buckets.
  const fixture_genome g = make_fixture();
  scratch_dir dir;
  write_file(dir.file("g.fa"), g.fasta);
  for (int mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    index_build_t build;
    build.genome_file = dir.file("g.fa");
    build.output_file = dir.file("small_blocks.pidx");
    build.k = 12;
    build.mode = mode;
    build.threads = 3;
    build.gzip_block_size = 500;
    testing::internal::CaptureStderr();
    ASSERT_EQ(build_index(build), 0);
    testing::internal::GetCapturedStderr();
    testing_support::write_gzip_file(dir.file("zlib.pidx"), read_gzip_file(build.output_file));
    raw_index raw;
    ASSERT_TRUE(parse_raw_index(read_gzip_file(build.output_file), raw));
    loaded_index loads[3];
    const std::pair<const char*, unsigned> paths[3] = {{"small_blocks.pidx", 0}, {"small_blocks.pidx", 4}, {"zlib.pidx", 4}};
    for (int i = 0; i < 3; ++i) {
      set_index_load_threads(paths[i].second);
      load_index_file(dir.file(paths[i].first), loads[i]);
    }
    set_index_load_threads(index_load_threads_default());
    for (int i = 1; i < 3; ++i) {
      SCOPED_TRACE(std::string(paths[i].first) + " on " + std::to_string(paths[i].second) + " threads");
      ASSERT_EQ(loads[i].status, 0) << loads[i].err;
      EXPECT_EQ(loads[i].err, loads[0].err);
      EXPECT_EQ(loads[i].genome.bytes, loads[0].genome.bytes);
      EXPECT_EQ(loads[i].chr_starts, loads[0].chr_starts);
      ASSERT_EQ(loads[i].entries.size(), loads[0].entries.size());
      for (size_t e = 0; e < loads[0].entries.size(); ++e) {
        ASSERT_EQ(loads[i].entries[e].key_bits, loads[0].entries[e].key_bits) << e;
        ASSERT_EQ(loads[i].entries[e].pos, loads[0].entries[e].pos) << e;
      }
      ASSERT_EQ(loads[i].bucket_count, loads[0].bucket_count);
      // The buckets, through the lookup of every key the file holds and of its neighbours.
      for (const auto& [key, positions] : raw.groups)
        for (uint64_t k : {key, key + 1, key - 1})
          ASSERT_EQ(loads[i].lookup(k), loads[0].lookup(k)) << k;
    }
  }
}

// The load with each inflate task given one small block of the writer's, so
// that groups and headers straddle many pieces and one group spans several:
// the tables of the load on one thread, and a damaged group in a middle
// piece refused as there.
TEST(IndexLoadPieces, SmallPiecesGiveTheTablesOfOneThreadAndRefuseDamage) {
  scratch_dir dir;
  MT_random rng(17);
  std::string seq;
  for (int i = 0; i < 24000; ++i) seq += "ACGT"[rng.genrand64_int64() >> 62];
  std::string repeat;  // seven keys of about 600 positions each: groups of 2.4 kB
  for (int i = 0; i < 600; ++i) repeat += "ACGTTGC";
  // and a stretch of c1 copied three times into c2: small groups of four.
  std::string copies;
  for (int i = 0; i < 3; ++i) copies += seq.substr(3000, 40) + seq.substr(20000 + 50 * i, 50);
  write_file(dir.file("g.fa"),
             ">c1\n" + seq.substr(0, 12000) + repeat + "\n>c2\n" + seq.substr(12000) + copies + "\n");
  index_build_t build;
  build.genome_file = dir.file("g.fa");
  build.output_file = dir.file("g.pidx");
  build.k = 14;
  build.mode = 0;
  build.threads = 3;
  build.gzip_block_size = 700;
  testing::internal::CaptureStderr();
  ASSERT_EQ(build_index(build), 0);
  testing::internal::GetCapturedStderr();
  raw_index raw;
  ASSERT_TRUE(parse_raw_index(read_gzip_file(build.output_file), raw));

  // A copy with the positions of a small group in the middle out of order,
  // in blocks of the same size.
  raw_index damaged = raw;
  size_t middle = damaged.groups.size() / 2;
  while (damaged.groups[middle].second.size() != 4) middle = (middle + 1) % damaged.groups.size();
  std::swap(damaged.groups[middle].second[0], damaged.groups[middle].second[1]);
  const std::string damaged_path = dir.file("damaged.pidx");
  ASSERT_TRUE(index_testing::write_block_stream(damaged_path, serialise_raw_index(damaged), 700, 1, 2));

  // The same stream as another writer's: blocks ended by sync flushes that
  // refer back across them, so that the pieces after the first are left to
  // one thread part way through the load.
  const std::string dependent_path = dir.file("dependent.pidx");
  {
    const std::string bytes = serialise_raw_index(raw);
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, bytes.size()) + 64 * (bytes.size() / 700 + 2), '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    for (size_t at = 0; at < bytes.size(); at += 700) {
      const size_t n = std::min<size_t>(700, bytes.size() - at);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
      z.avail_in = static_cast<uInt>(n);
      ASSERT_GE(deflate(&z, at + n == bytes.size() ? Z_FINISH : Z_SYNC_FLUSH), Z_OK);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    write_file(dependent_path, out);
  }

  loaded_index one, spread, refused, dependent;
  set_index_load_threads(0);
  load_index_file(build.output_file, one);
  set_index_load_threads(4);
  set_index_load_piece_bytes(1);
  load_index_file(build.output_file, spread);
  load_index_file(damaged_path, refused);
  load_index_file(dependent_path, dependent);
  set_index_load_piece_bytes(gzip_block_reader::PIECE_BYTES);
  set_index_load_threads(index_load_threads_default());

  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(spread.status, 0) << spread.err;
  EXPECT_EQ(spread.err, one.err);
  EXPECT_EQ(spread.genome.bytes, one.genome.bytes);
  ASSERT_EQ(spread.entries.size(), one.entries.size());
  EXPECT_EQ(0, std::memcmp(spread.entries.data(), one.entries.data(), 8 * one.entries.size()));
  EXPECT_EQ(spread.buckets.filled(), one.buckets.filled());
  EXPECT_EQ(spread.buckets.dense(), one.buckets.dense());
  for (const auto& [key, positions] : raw.groups) {
    for (const uint64_t bucket : {key >> spread.bucket_shift, (key >> spread.bucket_shift) + 1}) {
      EXPECT_EQ(spread.buckets[bucket].first, one.buckets[bucket].first) << bucket;
      EXPECT_EQ(spread.buckets[bucket].end, one.buckets[bucket].end) << bucket;
    }
    EXPECT_EQ(spread.lookup(key), positions);
  }
  ASSERT_EQ(dependent.status, 0) << dependent.err;
  ASSERT_EQ(dependent.entries.size(), one.entries.size());
  EXPECT_EQ(0, std::memcmp(dependent.entries.data(), one.entries.data(), 8 * one.entries.size()));
  EXPECT_EQ(dependent.buckets.filled(), one.buckets.filled());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Index file is truncated or damaged: " + damaged_path), std::string::npos) << refused.err;
}

}  // namespace

