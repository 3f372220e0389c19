/*
 * Pins the exact text of the tab-separated novo lines and of the secondary SAM lines written for
 * further hits. The fixture builds one 600-base reference and passes it, with the chromosome
 * starts, to the writers through params. The first test calls the variant-list generator directly;
 * the other two fill an align_store_t by hand and supply the read in both orientations. Positions
 * count from 1 over the joined chromosomes, so 101 is string offset 100.
 */
#include "align/novo_records.hpp"

#include <gtest/gtest.h>

#include "align/support/mini_run.hpp"
#include "cli/text.hpp"
#include "seq/reverse_complement.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::random_dna;
using testing_support::revcomp;

struct novo_fixture : testing::Test {
  unsigned char table[256];
  MT_random rng{0};
  std::string ref;
  bit_DNA_t genome;
  // Keys are the 1-based starts in the joined genome: chr1 covers 1 to 300 and chr2 begins at 301,
  // so position 451 prints as chr2:151.
  std::map<long long, std::string> chroms = {{1, "chr1"}, {301, "chr2"}};
  pike_params_t params;
  void SetUp() override {
    build_mm_table(table);
    ref = random_dna(600, 3);
    ref[109] = 'A';  // the reference base the read's tenth base differs from
    // Packed only after ref[109] is set, because variants are computed from the packed copy while
    // the tests take their expected bases from the string.
    genome = bit_DNA_t(ref, rng, table);
    params.genome = &genome;
    params.chr_by_start = &chroms;
  }
  std::string novo(const std::string& cigar, const std::string& read, uint64_t pos) {
    return generate_novo(cigar, bit_DNA_t(read, rng, table), genome, pos, &read);
  }
  // The read of 50M1I49M at 101: G for the reference A at offset 9, T inserted after 50 bases.
  std::string variant_read() const {
    std::string read = ref.substr(100, 50) + "T" + ref.substr(150, 49);
    read[9] = 'G';
    return read;
  }
  static align_loc_t hit(uint32_t pos, bool forward, const std::string& path, int penalty) {
    align_loc_t a;
    a.pos = pos;
    a.forward = forward;
    a.path = path;
    a.penalty = penalty;
    return a;
  }
};

TEST_F(novo_fixture, VariantListNamesEveryDifferenceByItsReferenceOffset) {
  // Leaves out string offsets 110 and 111, which are 10 and 11 from the alignment start. A
  // deletion is listed base by base, while inserted bases share one entry.
  std::string del = ref.substr(100, 10) + ref.substr(112, 10);
  // Position 101 belongs to the first base after the five clipped ones, so the clip is listed at
  // offset 0 with its length.
  std::string clipped = "CCCCC" + ref.substr(100, 95);
  std::string unknown = ref.substr(100, 20);
  unknown[3] = 'N';
  struct {
    std::string cigar, read, want;
  } cases[] = {
      {"100M", ref.substr(100, 100), ""},
      {"50M1I49M", variant_read(), "9A>G 50+T "},
      {"10M2D10M", del, "10-" + ref.substr(110, 1) + " 11-" + ref.substr(111, 1) + " "},
      {"5S95M", clipped, "0x5 "},
      {"20M", unknown, "3" + ref.substr(103, 1) + ">N "},
      {"3I17M", "GGG" + ref.substr(100, 17), "0+GGG "},
  };
  for (const auto& c : cases) EXPECT_EQ(novo(c.cigar, c.read, 101), c.want) << c.cigar;
}

TEST_F(novo_fixture, LinesOfUniqueRepeatedAndUnmappedReads) {
  // A unique hit on the reverse strand: the aligned copy is the reverse
  // complement of the read as given, and the variants are read off that copy.
  fast_t as_aligned;
  as_aligned.seq = variant_read();
  as_aligned.qual = std::string(100, 'I');
  // One odd quality at the front makes the orientation visible: it must come out last in the
  // printed string.
  as_aligned.qual[0] = '#';
  fast_t input;
  input.seq = revcomp(as_aligned.seq);
  input.qual.assign(as_aligned.qual.rbegin(), as_aligned.qual.rend());
  bit_DNA_t packed_in(input.seq, rng, table), packed_rc(as_aligned.seq, rng, table);
  const read_orientations read{{&input, &as_aligned}, {&packed_in, &packed_rc}};
  align_store_t store(20);
  store.best = {hit(101, false, "50M1I49M", 42)};
  single_hit_t h;
  h.mapped = true;
  h.mapq = 37;
  std::string out;
  write_novo_mapped(out, &params, "r1", read, store, h);
  EXPECT_EQ(out, "r1\tS\t" + input.seq + "\t" + input.qual + "\tU\t42\t37\tchr1\t101\tR\t.\t.\t.\t9A>G 50+T \n");

  // Three best hits: one line with the count; with all_hits one line per hit.
  store.best = {hit(101, false, "50M1I49M", 42), hit(150, true, "100M", 42), hit(320, true, "100M", 42)};
  out.clear();
  write_novo_mapped(out, &params, "r1", read, store, h);
  EXPECT_EQ(out, "r1\tS\t" + input.seq + "\t" + input.qual + "\tR\t3\n");
  params.all_hits = true;
  // Allows one further hit beside the first, so the hit at 320 is left out. h.mapq is still 37
  // here; the 0 checked below comes from the writer.
  params.max_hits = 1;
  out.clear();
  write_novo_mapped(out, &params, "r1", read, store, h);
  const auto lines = testing_support::lines_of(out);
  ASSERT_EQ(lines.size(), 2u) << out;
  const auto second = split(lines[1], '\t');
  ASSERT_EQ(second.size(), 14u);
  EXPECT_EQ(second[4], "R");
  EXPECT_EQ(second[6], "0");  // a repeated read has MAPQ 0
  EXPECT_EQ(second[7] + ":" + second[8], "chr1:150");
  EXPECT_EQ(second[9], "F");

  fast_t fasta;
  fasta.seq = "ACGT";
  // The placeholder * of a FASTA read turns into a dot on the novo line.
  fasta.qual = "*";
  fasta.is_fastq = false;
  out.clear();
  write_novo_unmapped(out, "r2", fasta);
  EXPECT_EQ(out, "r2\tS\tACGT\t.\tNM\n");
}

TEST_F(novo_fixture, AllHitsLinesAreSecondaryAndRepeatThePrimaryTags) {
  fast_t fwd;
  fwd.seq = ref.substr(100, 100);
  fwd.qual = std::string(100, 'I');
  fast_t rc = fwd;
  compleseq(rc.seq);
  bit_DNA_t pf(fwd.seq, rng, table), pr(rc.seq, rng, table);
  const read_orientations read{{&fwd, &rc}, {&pf, &pr}};
  align_store_t store(20);
  store.best = {hit(101, true, "100M", 0), hit(401, false, "100M", 0), hit(451, true, "100M", 0)};
  store.second = {hit(200, true, "100M", 20)};
  single_hit_t h;
  h.mapped = true;
  h.chosen = 1;
  // The expected count is max_hits + 1, capped at the three hits left once the chosen one is taken
  // out: 0 gives 1, 2 gives 3, and 10 still gives 3.
  struct {
    int max_hits;
    size_t lines;
  } cases[] = {{1, 2}, {0, 1}, {2, 3}, {10, 3}};
  for (const auto& c : cases) {
    params.max_hits = c.max_hits;
    std::string out;
    write_all_hits_lines(out, &params, "r", read, "", store, h);
    const auto lines = testing_support::lines_of(out);
    ASSERT_EQ(lines.size(), c.lines) << c.max_hits;
    for (const auto& line : lines) {
      const auto f = split(line, '\t');
      // 256 marks a secondary line; 272 adds 16 for the reverse strand.
      EXPECT_TRUE(f[1] == "256" || f[1] == "272") << line;
      EXPECT_EQ(f[4], "0");
      // The counts describe the whole store, chosen hit included: three best and one second.
      EXPECT_NE(line.find("\tH0:i:3\tH1:i:1\tXL:i:0\tXR:i:0\tXD:i:0\tXT:A:R\t"), std::string::npos) << line;
      EXPECT_EQ(line.find("XA:Z:"), std::string::npos);
    }
    // The chosen hit (index 1) is the primary line's, never a further one.
    EXPECT_EQ(split(lines[0], '\t')[3], "101");
    if (c.lines > 1) {
      EXPECT_EQ(split(lines[1], '\t')[3], "151");
    }
    if (c.lines > 2) {
      EXPECT_EQ(split(lines[2], '\t')[3], "200");
    }
  }
}

}  // namespace
