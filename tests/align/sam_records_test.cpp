/*
 * Checks the pieces of a single-end SAM line and then whole lines. The MD text is compared with
 * hand-worked strings, and on random alignments with plain_md, a slow walk over the same packed
 * sequences. Chromosome coordinates, alternative lists and complete lines are checked from hits
 * filled in by hand, so no search takes part. Alignment positions are 1-based through the whole
 * genome while string offsets are 0-based, so position 101 goes with offset 100.
 */
#include "align/sam_records.hpp"

#include <gtest/gtest.h>

#include "align/support/mini_run.hpp"
#include "seq/reverse_complement.hpp"

namespace {

using testing_support::random_dna;

// The table must be built before anything is packed with it, hence the order in SetUp. The md
// helper reads the genome member at call time, so a test can assign another genome and later put
// the first one back.
struct md_fixture : testing::Test {
  unsigned char table[256];
  MT_random rng{0};
  std::string ref;
  bit_DNA_t genome;
  void SetUp() override {
    build_mm_table(table);
    ref = random_dna(400, 3);
    genome = bit_DNA_t(ref, rng, table);
  }
  std::string md(const std::string& cigar, const std::string& read, uint64_t pos) {
    return generate_MD(cigar, bit_DNA_t(read, rng, table), genome, pos);
  }
  // Returns a letter that differs from its argument, so that writing it in makes a certain
  // mismatch.
  char other(char c) { return c == 'A' ? 'G' : 'A'; }
};

TEST_F(md_fixture, DescribesMismatchesAndDeletionsFromTheReference) {
  // Alignments start at genome position 101 (0-based 100).
  const std::string exact = ref.substr(100, 100);
  EXPECT_EQ(md("100M", exact, 101), "100");
  // Clipped bases use up the read but not the genome, so the position is that of the first aligned
  // base and the clip leaves no trace in the MD.
  EXPECT_EQ(md("5S95M", "TTTTT" + ref.substr(100, 95), 101), "95");
  // An insertion is invisible in MD: the matches on both sides merge into 50 + 49 = 99.
  EXPECT_EQ(md("50M1I49M", ref.substr(100, 50) + "A" + ref.substr(150, 49), 101), "99");

  std::string del_ref = ref;
  // The two deleted bases are fixed as A and G so that the expected text can be written out.
  del_ref[150] = 'A';
  del_ref[151] = 'G';
  genome = bit_DNA_t(del_ref, rng, table);
  EXPECT_EQ(md("50M2D50M", del_ref.substr(100, 50) + del_ref.substr(152, 50), 101), "50^AG50");

  std::string first = ref.substr(100, 100);
  genome = bit_DNA_t(ref, rng, table);
  first[0] = other(ref[100]);
  // MD opens with a number even when the first base mismatches, hence the leading 0.
  EXPECT_EQ(md("100M", first, 101), "0" + std::string(1, ref[100]) + "99");

  std::string two = ref.substr(100, 17);
  two[10] = other(ref[110]);
  two[11] = other(ref[111]);
  // Neighbouring mismatches are kept apart by a 0, and the lengths add up to the read: 10 + 1 + 0
  // + 1 + 5 = 17.
  EXPECT_EQ(md("17M", two, 101), "10" + std::string(1, ref[110]) + "0" + std::string(1, ref[111]) + "5");

  std::string last = ref.substr(100, 30);
  last[29] = other(ref[129]);
  EXPECT_EQ(md("30M", last, 101), "29" + std::string(1, ref[129]) + "0");

  // A deletion followed directly by a mismatch.
  std::string after_del = ref.substr(100, 10) + ref.substr(113, 10);
  after_del[10] = other(ref[113]);
  // The 0 is needed here because without it the mismatch letter would read as a fourth deleted
  // base.
  EXPECT_EQ(md("10M3D10M", after_del, 101),
            "10^" + ref.substr(110, 3) + "0" + std::string(1, ref[113]) + "9");
}

TEST_F(md_fixture, UnknownReadBasesAreMismatchesWhateverTheyWerePackedAs) {
  std::string read = ref.substr(100, 40);
  for (size_t i : {5, 6, 20, 39}) read[i] = 'N';
  read[30] = 'n';
  // Starts at -1 so that a count which was never written cannot pass.
  int mismatches = -1;
  const std::string got = generate_MD("40M", bit_DNA_t(read, rng, table), genome, 101, &read, &mismatches);
  auto at = [&](size_t i) { return std::string(1, ref[100 + i]); };
  // The numbers are the gaps between the unknown offsets 5, 6, 20, 30 and 39: for example 20 - 6 -
  // 1 = 13 and 39 - 30 - 1 = 8.
  EXPECT_EQ(got, "5" + at(5) + "0" + at(6) + "13" + at(20) + "9" + at(30) + "8" + at(39) + "0");
  EXPECT_EQ(mismatches, 5);
}

// The MD walk base by base: each aligned read base against its genome base,
// a base off either sequence or an unknown read letter a mismatch.
std::string plain_md(const std::string& cigar, const bit_DNA_t& read, const bit_DNA_t& genome, uint64_t pos,
                     const std::string* text, int& mismatches) {
  std::string md;
  // Here r walks the read and g the genome, both 0-based; n collects the length of the current
  // operation, and matches runs on until a mismatch or deletion prints it.
  uint64_t r = 0, g = pos - 1, n = 0, matches = 0;
  mismatches = 0;
  auto letter = [&](uint64_t i) { return i < genome.size() ? "ACGT"[genome.base(i)] : 'N'; };
  for (char op : cigar) {
    if (op >= '0' && op <= '9') {
      n = n * 10 + static_cast<uint64_t>(op - '0');
      continue;
    }
    for (uint64_t k = 0; k < n; ++k) {
      if (op == 'M') {
        // A base past the end of the text counts as unknown, just like a letter outside ACGT in
        // either case.
        const bool known = !text || (r < text->size() && std::string("ACGTacgt").find((*text)[r]) != std::string::npos);
        if (g < genome.size() && r < read.size() && known && read.base(r) == genome.base(g)) {
          ++matches;
        } else {
          ++mismatches;
          md += std::to_string(matches) + letter(g);
          matches = 0;
        }
        ++r, ++g;
      } else if (op == 'D') {
        // The count and the caret are written once for each deletion, before its first base.
        if (k == 0) md += std::to_string(matches) + "^";
        matches = 0;
        md += letter(g++);
      } else {
        // Insertions and clips move along the read alone and leave the match count running.
        ++r;
      }
    }
    n = 0;
  }
  return md + std::to_string(matches);
}

TEST_F(md_fixture, EqualsTheBaseByBaseWalkOnRandomAlignments) {
  // Reads of up to 150 bases made from random CIGARs placed anywhere on the
  // genome, some running past its end (pos near 400) or past their own read,
  // with random substitutions and, in some, unknown letters.
  MT_random draw{7};
  auto pick = [&](uint64_t n) { return static_cast<uint64_t>(draw.uniform() * static_cast<double>(n)); };
  for (int trial = 0; trial < 3000; ++trial) {
    std::string cigar, read;
    // Positions go from 1 to 420 on a genome of 400 bases, so some alignments start past its end.
    const uint64_t pos = 1 + pick(ref.size() + 20);
    uint64_t g = pos - 1;
    const int runs = 1 + static_cast<int>(pick(5));
    for (int i = 0; i < runs; ++i) {
      // A clip can come only first, in about a quarter of the trials; otherwise M is drawn three
      // times in five.
      const char op = i == 0 && pick(4) == 0 ? 'S' : "MMMID"[pick(5)];
      const uint64_t n = 1 + pick(op == 'M' ? 80 : 6);
      cigar += std::to_string(n) + op;
      for (uint64_t k = 0; k < n; ++k) {
        if (op == 'D') {
          ++g;
          continue;
        }
        char c = op == 'M' && g < ref.size() ? ref[g++] : "ACGT"[pick(4)];
        // The replacement may be the same letter again, so fewer than one base in 25 really
        // changes.
        if (pick(25) == 0) c = "ACGT"[pick(4)];
        read += c;
      }
    }
    if (trial % 5 == 0 && !read.empty()) read[pick(read.size())] = trial % 10 == 0 ? 'N' : 'n';
    const bit_DNA_t packed(read, rng, table);
    // A third of the reads are packed shorter than their CIGAR.
    const bit_DNA_t shorter(read.substr(0, read.size() * 2 / 3), rng, table);
    const bit_DNA_t& used = trial % 3 == 0 ? shorter : packed;
    // The text is always the full read, even when the packed copy is cut to two thirds, so the two
    // ends are tested apart.
    const std::string* texts[] = {nullptr, &read};
    for (const std::string* text : texts) {
      int want_mm = 0, got_mm = -1;
      const std::string want = plain_md(cigar, used, genome, pos, text, want_mm);
      EXPECT_EQ(generate_MD(cigar, used, genome, pos, text, &got_mm), want) << cigar << " at " << pos;
      EXPECT_EQ(got_mm, want_mm) << cigar << " at " << pos;
    }
  }
}

// The map is keyed by the genome position of each chromosome's first base. The parameters hold a
// pointer to it, so both live in the fixture.
struct record_fixture : testing::Test {
  std::map<long long, std::string> chroms = {{1, "chr1"}, {1001, "chr2"}};
  pike_params_t params;
  align_store_t store{20};
  void SetUp() override { params.chr_by_start = &chroms; }
  static align_loc_t hit(uint32_t pos, bool forward, int mismatches, const std::string& path = "100M") {
    align_loc_t a;
    a.pos = pos;
    a.forward = forward;
    a.penalty = 20 * mismatches;
    a.mm_gap = {mismatches, 0, 0, 0};
    a.path = path;
    return a;
  }
};

TEST_F(record_fixture, CoordinatesAreTakenFromTheChromosomeStarts) {
  EXPECT_EQ(*chrom_coord(&params, 1).name, "chr1");
  // Position 1000 is the last base of chr1, and 1001 starts chr2 at 1: the coordinate is the
  // position minus the start plus 1.
  EXPECT_EQ(chrom_coord(&params, 1000).pos, 1000u);
  EXPECT_EQ(*chrom_coord(&params, 1001).name, "chr2");
  EXPECT_EQ(chrom_coord(&params, 1001).pos, 1u);
}

TEST_F(record_fixture, AlternativeHitListFollowsTheHitCounts) {
  store.best = {hit(100, true, 0)};
  for (int i = 0; i < 5; ++i) store.second.push_back(hit(1100 + 10 * i, i % 2 == 0, 1));
  params.max_hits = 2;
  // Three of the five second-best hits are listed at a limit of 2. Genome position 1100 becomes
  // chr2 position 100, and a reverse hit carries a minus sign.
  EXPECT_EQ(single_xa_list(&params, store, 0),
            "chr2,100,100M,1;chr2,-110,100M,1;chr2,120,100M,1;");
  params.max_hits = 1;
  EXPECT_EQ(single_xa_list(&params, store, 0), "");
  params.max_hits = 10;
  params.all_hits = true;
  // With all hits asked for, the alternatives are not folded into a list.
  EXPECT_EQ(single_xa_list(&params, store, 0), "");
  params.all_hits = false;

  // Three equal best hits: the two not chosen, best ones first.
  store.best = {hit(10, true, 1), hit(1999, false, 2, "50M2D50M"), hit(500, true, 1)};
  // The edit count of this hit is 0 + 1 + 1 = 2, which agrees with the two deleted bases in its
  // path.
  store.best[1].mm_gap = {0, 1, 1, 0};
  store.second = {hit(700, false, 2)};
  EXPECT_EQ(single_xa_list(&params, store, 0), "chr2,-999,50M2D50M,2;chr1,500,100M,1;chr1,-700,100M,2;");
  params.max_hits = 2;
  store.second.assign(4, hit(700, false, 2));
  // Two best entries already make the count 2: only the first second-best fits.
  EXPECT_EQ(single_xa_list(&params, store, 1), "chr1,10,100M,1;chr1,500,100M,1;chr1,-700,100M,2;");
  // Unique hit without competitors: no list.
  store.best = {hit(10, true, 0)};
  store.second.clear();
  EXPECT_EQ(single_xa_list(&params, store, 0), "");
}

TEST_F(record_fixture, MappedAndUnmappedLinesCarryTheirFieldsAndTags) {
  testing_support::mini_run run({{"chr1", random_dna(1000, 5)}, {"chr2", random_dna(600, 6)}}, 22);
  pike_params_t& p = run.params;
  // The same seeds give the same bases as the reference above, joined as in the genome, so offset
  // 1099 is position 1100, or chr2 position 100.
  const std::string genome_text = random_dna(1000, 5) + random_dna(600, 6);
  fast_t read;
  read.name = "r1";
  read.seq = genome_text.substr(1099, 100);
  read.qual = std::string(100, 'I');
  compleseq(read.seq);
  // One odd quality at the start of the read makes the reversal visible: it must come last on the
  // line.
  read.qual[0] = '#';
  MT_random rng(0);
  bit_DNA_t packed(read.seq, rng, run.table);
  // The reverse-strand copy of the read as given is what aligns.
  fast_t as_aligned = read;
  compleseq(as_aligned.seq);
  as_aligned.qual.assign(read.qual.rbegin(), read.qual.rend());
  bit_DNA_t packed_rc(as_aligned.seq, rng, run.table);
  align_store_t s(20);
  s.best = {hit(1100, false, 0)};
  // A second-best hit two bases further on: its edit count is recounted on the record.
  s.second = {hit(1102, false, 3)};
  single_hit_t h;
  h.mapped = true;
  h.mapq = 23;
  h.xl = 66;
  h.xr = 10;
  h.xd = 3;
  p.barcode_len = 4;
  p.has_rg = p.has_lb = p.has_pu = p.add_pg = true;
  p.has_sm = true;
  p.rg_id = "g";
  p.lb = "l";
  p.pu = "u";
  p.sm = "never-on-records";
  int shifted = 0;
  // Counts how the aligned copy differs from the genome two bases further on. The list must print
  // this number, not the 3 stored with the hit.
  for (size_t i = 0; i < 100; ++i) shifted += as_aligned.seq[i] != genome_text[1101 + i];
  std::string out;
  // The first of each pair is the read as given, the second its reverse-strand copy. The hit is a
  // reverse one, so the second is printed.
  const read_orientations copies{{&read, &as_aligned}, {&packed, &packed_rc}};
  write_single_mapped(out, &p, "r1", copies, "ACGT", s, h);
  EXPECT_EQ(out, "r1\t16\tchr2\t100\t23\t100M\t*\t0\t0\t" + as_aligned.seq + "\t" + as_aligned.qual +
                     "\tNM:i:0\tXM:i:0\tXO:i:0\tXG:i:0\tH0:i:1\tH1:i:1\tXL:i:66\tXR:i:10\tXD:i:3\tXT:A:U"
                     "\tMD:Z:100\tBC:Z:ACGT\tRG:Z:g\tPU:Z:u\tLB:Z:l\tPG:Z:dunmere-basic"
                     "\tXA:Z:chr2,-102,100M," + std::to_string(shifted) + ";\n");
  out.clear();
  fast_t fasta = read;
  fasta.qual = "*";
  fasta.is_fastq = false;
  p.has_rg = p.has_lb = p.has_pu = p.add_pg = false;
  write_single_unmapped(out, &p, "r2", fasta, "");
  // The barcode length is still 4, so an empty barcode gives an empty BC tag, while the other run
  // tags were switched off.
  EXPECT_EQ(out, "r2\t4\t*\t0\t0\t*\t*\t0\t0\t" + read.seq + "\t*\tBC:Z:\n");
}

}  // namespace
