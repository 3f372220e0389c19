/*
 * Checks that reads hanging over a contig end or carrying junk at an end are soft-clipped when
 * clip_ends is on, and that clean reads keep their full alignment. The fixture's tests search one
 * read at a time in a mini run, setting clip_ends in the run's parameters before the search and
 * then looking up the chosen location in the search state. A table test calls the loose-end
 * decision directly with hand-written CIGARs. The last test runs the command on a simulated draft
 * assembly, compares its records with and without clipping, and has samtools and Picard judge the
 * clipped ones if they are installed.
 */
#include "align/clip_stage.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "align/support/mini_run.hpp"
#include "align/support/sam_fixtures.hpp"
#include "align/support/single_search.hpp"
#include "cli/text.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::mini_run;
using testing_support::random_dna;
using testing_support::revcomp;

// An A becomes C and another base becomes A, so the base at a listed position does change.
// Positions are 0-based and must lie inside the string; listing one twice can undo it, as A goes
// to C and back to A.
std::string with_mismatches(std::string s, std::initializer_list<size_t> at) {
  for (size_t i : at) s[i] = s[i] == 'A' ? 'C' : 'A';
  return s;
}

// Three contigs of a draft assembly, back to back in the genome, cut from one
// sequence with 500 bases missing between them: a read that hangs over a
// contig's end still matches its bases on the contig, and nothing beyond.
struct clip_fixture : testing::Test {
  // source has to stay declared before the contigs, since members are initialised in that order
  // and the contigs are cut from it. They take source bases 0-1999, 2500-4499 and 5000-6999, so
  // bases 2000-2499 and 4500-4999 are nowhere in the genome.
  std::string source = random_dna(8000, 71);
  std::string ctg1 = source.substr(0, 2000), ctg2 = source.substr(2500, 2000), ctg3 = source.substr(5000, 2000);
  std::unique_ptr<mini_run> run;
  // Built on the parameters inside run, so it is declared after run and is destroyed before it.
  std::unique_ptr<search_state_t> st;

  void SetUp() override {
    run = std::make_unique<mini_run>(
        std::vector<std::pair<std::string, std::string>>{{"ctg1", ctg1}, {"ctg2", ctg2}, {"ctg3", ctg3}}, 22, 1);
    st = std::make_unique<search_state_t>(&run->params);
  }
  // Changes the flag in the parameters st was built on, so the same state serves both settings.
  // The hit refers to the chosen location by index into st, so look it up with chosen() before the
  // next search.
  single_hit_t align(const std::string& seq, bool clip) {
    run->params.clip_ends = clip;
    return testing_support::search_single_read(*st, seq);
  }
  // Call this only for a mapped hit: the index goes unchecked into the list of the first mate,
  // where a single read is kept.
  const align_loc_t& chosen(const single_hit_t& hit) const {
    return st->mates[0].store.best[static_cast<size_t>(hit.chosen)];
  }
};

// Aligned (M) bases of a CIGAR.
int aligned_bases(const std::string& cigar) {
  int total = 0, n = 0;
  for (char c : cigar) {
    if (c >= '0' && c <= '9') {
      n = n * 10 + (c - '0');
      continue;
    }
    if (c == 'M') total += n;
    n = 0;
  }
  return total;
}

TEST_F(clip_fixture, ReadsOverAContigEndArePlacedWithTheirOverhangClipped) {
  // Contig starts in the genome: ctg1 1, ctg2 2001, ctg3 4001.
  struct row {
    size_t source_start;  // 0-based start of the 100-base read in the source
    bool reverse;
    bool placed;
    uint32_t pos;
    const char* cigar;
    const char* why;
  };
  // The contig ends at source bases 2000 and 2500 give the CIGARs. A read from 1950 has bases
  // 1950-1999 on ctg1, hence 50M50S at 1951. One from 2440 has 60 bases before ctg2 and 40 on it,
  // hence 60S40M at 2001.
  const row rows[] = {
      {1950, false, true, 1951, "50M50S", "half over the end of ctg1"},
      {1920, true, true, 1921, "80M20S", "reverse strand, 20 over the end"},
      {2440, false, true, 2001, "60S40M", "60 before the start of ctg2"},
      {2430, true, true, 2001, "70S30M", "reverse, 30 bases on the contig"},
      {2480, false, true, 2001, "20S80M", "20 before it"},
      {1980, false, false, 0, "", "20 bases on ctg1: too little to place"},
  };
  // The yardstick for the quality check below: a read wholly inside ctg1, searched with clipping
  // on.
  const int whole = align(source.substr(500, 100), true).mapq;
  EXPECT_GE(whole, 37);
  for (const row& c : rows) {
    std::string read = source.substr(c.source_start, 100);
    if (c.reverse) read = revcomp(read);
    EXPECT_FALSE(align(read, false).mapped) << c.why << ": without the option nothing crosses a contig end";
    const single_hit_t hit = align(read, true);
    ASSERT_EQ(hit.mapped, c.placed) << c.why;
    if (!c.placed) continue;
    const align_loc_t& a = chosen(hit);
    EXPECT_EQ(a.pos, c.pos) << c.why;
    EXPECT_EQ(a.forward, !c.reverse) << c.why;
    // The clips of a reverse read are in genome order, like the CIGAR.
    EXPECT_EQ(a.path, c.cigar) << c.why;
    // The overhang must not count as mismatches, or a perfect match on the contig would look poor.
    EXPECT_EQ(a.mm_gap.mismatches, 0) << c.why;
    EXPECT_EQ(a.kind, 'N') << c.why;
    // The quality follows the share of the read that aligned.
    EXPECT_GT(hit.mapq, 0) << c.why;
    // Integer arithmetic: with whole at 37, a 50M50S read may have at most 37 * 50 / 100 = 18.
    EXPECT_LE(hit.mapq, whole * aligned_bases(c.cigar) / 100) << c.why;
  }
}

TEST_F(clip_fixture, AReadInsideAContigIsNotTouched) {
  for (const bool clip : {false, true}) {
    const single_hit_t hit = align(with_mismatches(source.substr(2700, 100), {30, 60}), clip);
    ASSERT_TRUE(hit.mapped);
    // Source base 2700 is offset 200 in ctg2, which starts at 2001. The mismatches at 30 and 60
    // lie far from both ends, so neither setting may clip them.
    EXPECT_EQ(chosen(hit).pos, 2001u + 200);
    EXPECT_EQ(chosen(hit).path, "100M");
    EXPECT_EQ(chosen(hit).mm_gap.mismatches, 2);
  }
}

TEST_F(clip_fixture, LooseEndsAreReAlignedLocally) {
  struct row {
    std::string read;
    const char* plain;
    const char* clipped;
    uint32_t clipped_pos;
    const char* why;
  };
  const std::string inside = source.substr(2700, 100);  // genome 2201-2300
  // Two of the last five bases wrong: junk at the end.
  const std::string junk = with_mismatches(inside, {96, 98});
  // Three bases inserted four bases from the start.
  const std::string inserted = inside.substr(0, 4) + "TTT" + inside.substr(4, 93);
  const row rows[] = {
      {junk, "100M", "96M4S", 2201, "junk in the last bases"},
      {revcomp(junk), "100M", "96M4S", 2201, "the same on the other strand"},
      {with_mismatches(inside, {2}), "100M", "100M", 2201, "one mismatch near the end is no junk"},
      {inserted, "100M", "7S93M", 2205, "three bases inserted near the start look like junk"},
  };
  for (const row& c : rows) {
    const single_hit_t plain = align(c.read, false);
    ASSERT_TRUE(plain.mapped) << c.why;
    EXPECT_EQ(chosen(plain).path, c.plain) << c.why;
    const single_hit_t clipped = align(c.read, true);
    ASSERT_TRUE(clipped.mapped) << c.why;
    EXPECT_EQ(chosen(clipped).path, c.clipped) << c.why;
    EXPECT_EQ(chosen(clipped).pos, c.clipped_pos) << c.why;
  }
}

TEST(ClipEnds, LooseEndsFromTheCigarAndTheEndBases) {
  const std::string ref = random_dna(300, 72);
  unsigned char table[256];
  // The genome and the reads keep a pointer to this table, so it has to live as long as they do.
  build_mm_table(table);
  MT_random rng(0);
  bit_DNA_t genome;
  genome.mm_table = table;
  genome.append(ref, rng);
  auto read_of = [&](const std::string& seq) {
    bit_DNA_t r;
    r.mm_table = table;
    r.append(seq, rng);
    return r;
  };
  // Every read lies at 101 as its CIGAR says.
  const std::string at101 = ref.substr(100, 100);
  // Offsets count from the read's place: ref_at(0, n) starts at 0-based base 100 of ref, which is
  // position 101 in the genome.
  auto ref_at = [&](size_t from, size_t n) { return ref.substr(100 + from, n); };
  struct row {
    std::string cigar;
    std::string read;
    bool loose;
    const char* why;
  };
  // With an end stretch of 5, the ends of a 100-base read are bases 0-4 and 95-99. Two mismatches
  // in one stretch make it loose: 95 and 99 do. 4 and 95 fall into different stretches, and of 0
  // and 5 only the first is inside one.
  const row rows[] = {
      {"100M", at101, false, "clean"},
      {"4I96M", "GATC" + ref_at(0, 96), true, "starts with an insertion (a short start folded into it)"},
      {"96M4I", ref_at(0, 96) + "GATC", true, "ends with one"},
      {"3M2D97M", ref_at(0, 3) + ref_at(5, 97), true, "a deletion three bases from the start"},
      {"40M2D60M", ref_at(0, 40) + ref_at(42, 60), false, "a deletion well inside"},
      {"96M1I3M", ref_at(0, 96) + "A" + ref_at(96, 3), true, "an insertion three bases from the end"},
      {"100M", with_mismatches(at101, {1, 3}), true, "two mismatches in the first five bases"},
      {"100M", with_mismatches(at101, {95, 99}), true, "two in the last five"},
      {"100M", with_mismatches(at101, {4, 50, 95}), false, "one at each end"},
      {"100M", with_mismatches(at101, {0, 5}), false, "the second one just past the end stretch"},
  };
  for (const row& c : rows) {
    align_loc_t a;
    a.pos = 101;
    a.path = c.cigar;
    EXPECT_EQ(clip_detail::loose_end(a, read_of(c.read), genome, 5), c.loose) << c.cigar << ": " << c.why;
  }
}

// A draft assembly of the lambda genome: 20 contigs of 2000 bases, 400
// bases missing after each; reads and pairs simulated from the whole genome.
TEST(ClipEnds, ClippedRecordsPassSamtoolsAndPicard) {
  using testing_support::installed;
  using testing_support::read_file;
  using testing_support::record_fields;
  using testing_support::run_cli;
  using testing_support::shell;
  using testing_support::write_file;
  testing_support::scratch_dir dir;
  const std::string d = dir.path() + "/";
  std::string lambda;
  for (const std::string& line :
       testing_support::lines_of(testing_support::read_gzip_file(testing_support::source_path("data/lambda_phage.fa.gz"))))
    if (!line.empty() && line[0] != '>') lambda += line;
  write_file(d + "lambda.fa", ">lambda\n" + lambda + "\n");
  std::string contigs;
  std::map<std::string, size_t> length;
  // Contig i covers lambda bases from i * 2400 on. The last one ends at 19 * 2400 + 2000 = 47600,
  // inside the genome's 48502, so each has its full 2000 bases.
  for (size_t i = 0; i < 20; ++i) {
    const std::string name = "ctg" + std::to_string(i);
    contigs += ">" + name + "\n" + lambda.substr(i * 2400, 2000) + "\n";
    length[name] = 2000;
  }
  write_file(d + "contigs.fa", contigs);
  ASSERT_EQ(run_cli({"index", d + "contigs.fa", "20", d + "contigs.pidx"}).status, 0);
  const auto sim = run_cli({"single_reads", d + "lambda.fa", "100", "3000", "1", "0"});
  ASSERT_EQ(sim.status, 0);
  write_file(d + "reads.fq", sim.out);
  ASSERT_EQ(run_cli({"pair_reads", d + "lambda.fa", "100", "100", "1000", "1", "300", "50", "0", d + "pairs"}).status,
            0);

  // Picard's validation reports a read group without a platform, so one is given here.
  const std::vector<std::string> rg = {"--rg", "grp", "--sm", "s1", "--pl", "ILLUMINA"};
  struct run_case {
    const char* name;
    std::vector<std::string> input;
  };
  const run_case runs[] = {{"single", {"-1", d + "reads.fq"}},
                           {"pairs", {"-1", d + "pairs_1.fq", "-2", d + "pairs_2.fq"}}};
  if (installed("samtools")) {
    ASSERT_EQ(shell("samtools faidx " + d + "contigs.fa"), 0);
  }
  for (const run_case& r : runs) {
    std::vector<std::string> args = {"align", d + "contigs.pidx", "-p", "2"};
    args.insert(args.end(), r.input.begin(), r.input.end());
    args.insert(args.end(), rg.begin(), rg.end());
    const auto plain = run_cli(args);
    // The two runs differ in this option alone, so a difference between their records comes from
    // clipping.
    args.push_back("--clip_ends");
    const auto clipped = run_cli(args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(clipped.status, 0) << clipped.err;
    int mapped_plain = 0, mapped = 0, with_clip = 0;
    for (const auto& rec : record_fields(plain.out)) mapped_plain += !(testing_support::flag_of(rec) & 4);
    for (const auto& rec : record_fields(clipped.out)) {
      if (testing_support::flag_of(rec) & 4) continue;
      ++mapped;
      if (rec[5].find('S') == std::string::npos) continue;
      ++with_clip;
      // A long clip lies at a contig's end, where the read left it (a few
      // bases off when the last ones on the contig mismatch); elsewhere only a
      // loose end (up to the end-penalty length of 5) is clipped.
      const int64_t pos = std::stoll(rec[3]);
      int64_t span = 0, n = 0, head = 0, tail = 0;
      for (char c : rec[5]) {
        if (c >= '0' && c <= '9') {
          n = n * 10 + (c - '0');
          continue;
        }
        if (c == 'M' || c == 'D') span += n;
        if (c == 'S') {
          if (span == 0)
            head = n;
          else
            tail = n;
        }
        n = 0;
      }
      const int64_t contig_end = static_cast<int64_t>(length[rec[2]]);
      EXPECT_TRUE(head <= 5 || pos <= 6) << r.name << ": " << rec[0] << " " << rec[2] << ":" << rec[3] << " " << rec[5];
      // pos + span - 1 is the last contig base the read covers. On a 2000-base contig a tail clip
      // longer than 5 needs it at 1995 or beyond.
      EXPECT_TRUE(tail <= 5 || pos + span - 1 >= contig_end - 5)
          << r.name << ": " << rec[0] << " " << rec[2] << ":" << rec[3] << " " << rec[5];
    }
    // A 100-base read can overhang a contig end from 99 starts, so roughly 8 % of evenly spread
    // reads do. That makes 50 a low floor, which still shows that the checks above had clipped
    // records to work on.
    EXPECT_GT(with_clip, 50) << r.name;
    EXPECT_GT(mapped, mapped_plain + 50) << r.name;

    if (!installed("samtools")) continue;
    const std::string sam = d + r.name + ".sam";
    write_file(sam, clipped.out);
    EXPECT_EQ(shell("samtools quickcheck " + sam), 0);
    EXPECT_EQ(shell("samtools calmd " + sam + " " + d + "contigs.fa >" + d + "calmd.sam 2>" + d + "calmd.err"), 0);
    EXPECT_EQ(read_file(d + "calmd.err"), "") << r.name;
    // calmd writes the records out with the NM and MD it worked out itself, so equal fields
    // confirm the tags of the clipped records as well.
    EXPECT_TRUE(record_fields(read_file(d + "calmd.sam")) == record_fields(clipped.out)) << r.name;
    if (!installed("PicardCommandLine")) continue;
    // Picard expects the records in the order the header states, so they are sorted first. s.bam,
    // like calmd.sam, is overwritten by the pairs run.
    ASSERT_EQ(shell("samtools sort -o " + d + "s.bam " + sam + " 2>/dev/null"), 0);
    EXPECT_EQ(shell("PicardCommandLine ValidateSamFile I=" + d + "s.bam R=" + d + "contigs.fa MODE=SUMMARY >" + d +
                    "picard.out 2>" + d + "picard.err"),
              0)
        << read_file(d + "picard.out");
    EXPECT_NE(read_file(d + "picard.out").find("No errors found"), std::string::npos) << read_file(d + "picard.out");
  }
}

}  // namespace
