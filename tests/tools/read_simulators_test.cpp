/*
 * Checks simulated reads against the genome they claim to come from. Many tests run a simulator
 * through run_cli, parse its FASTQ, take the origin out of each read name, cut the same stretch
 * from the known reference and compare. Others replay the random generators draw by draw, or call
 * the read_sim functions directly with chosen draws and lengths. The replays depend on the number
 * and order of draws, so one extra draw in a simulator changes the expected output.
 */
#include "tools/read_simulators.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>

#include "cli/text.hpp"
#include "tools/tool_fixtures.hpp"

namespace {

using testing_support::lines_of;
using testing_support::read_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;
using namespace tool_fixtures;

// Two chromosomes in non-alphabetical order, one partly lower case.
struct genome_fixture {
  scratch_dir dir;
  // Kept upper-case though part of chrA is written in lower case, so a comparison against it also
  // shows that reads come out upper-cased. The map sorts chrA first while the file has chrB first.
  std::map<std::string, std::string> upper;  // name -> upper-case sequence
  std::string path;

  explicit genome_fixture(size_t len_b = 900, size_t len_a = 700) {
    std::string b = random_dna(len_b, 11), a = random_dna(len_a, 12);
    std::string a_text = a;
    for (size_t i = 100; i < 300 && i < a_text.size(); ++i) a_text[i] = static_cast<char>(std::tolower(a_text[i]));
    upper = {{"chrB", b}, {"chrA", a}};
    path = dir.file("genome.fa");
    write_file(path, fasta({{"chrB", b}, {"chrA", a_text}}));
  }

  // pos counts from 1, as in the read names, so pos 1 is offset 0. An unknown chromosome throws,
  // and a stretch running over the end comes back shorter, which the comparisons then report.
  std::string at(const std::string& chrom, long long pos, size_t len) const {
    return upper.at(chrom).substr(static_cast<size_t>(pos - 1), len);
  }
};

struct single_name_t {
  long long number = 0;
  std::string chrom;
  long long pos = 0;
  // Holds -1 for reads whose errors were not drawn because the rate lay outside its range.
  long long errors = 0;
  int strand = 0;
};

// Takes names such as 7;chrA:120;2;1, meaning read 7, chrA from base 120, two errors, strand 1. A
// name without four fields records a failure and yields the default values, so this is not for
// unmappable reads, whose 5;*:*;* has three.
single_name_t parse_single_name(const std::string& name) {
  const auto parts = split(name, ';');
  EXPECT_EQ(parts.size(), 4u) << name;
  single_name_t n;
  if (parts.size() != 4) return n;
  n.number = std::stoll(parts[0]);
  const auto colon = parts[1].find(':');
  n.chrom = parts[1].substr(0, colon);
  n.pos = std::stoll(parts[1].substr(colon + 1));
  n.errors = std::stoll(parts[2]);
  n.strand = std::stoi(parts[3]);
  return n;
}

TEST(SingleReads, ErrorFreeReadsEqualTheReferenceAtTheirNamedPlace) {
  genome_fixture g;
  // %_mismatch 0 draws errors and finds none; 150 is outside [0, 1] and draws none.
  for (auto [mismatch, errors_field] : {std::pair{"0", 0LL}, std::pair{"150", -1LL}}) {
    auto r = run_cli({"single_reads", g.path, "30", "200", mismatch, "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Genome Length: 1600\n"), std::string::npos);
    const auto reads = parse_fastq(r.out);
    ASSERT_EQ(reads.size(), 200u);
    int strands[2] = {0, 0};
    for (size_t i = 0; i < reads.size(); ++i) {
      const auto name = parse_single_name(reads[i].name);
      EXPECT_EQ(name.number, static_cast<long long>(i + 1));
      EXPECT_EQ(name.errors, errors_field) << reads[i].name;
      ++strands[name.strand];
      std::string want = g.at(name.chrom, name.pos, 30);
      // The position names the leftmost base on the forward strand for both strands, so the
      // stretch is cut first and turned round afterwards.
      if (name.strand == 1) want = reverse_complement(want);
      EXPECT_EQ(reads[i].seq, want) << reads[i].name;
      EXPECT_EQ(reads[i].qual, std::string(30, 'I'));
      // The window holds twice the read length.
      EXPECT_LE(name.pos + 59, static_cast<long long>(g.upper.at(name.chrom).size()));
    }
    // About 100 of 200 reads are expected on each strand. 50 lies some seven standard deviations
    // (7.07 each) below that, so the check catches a stuck or badly skewed choice, not chance.
    EXPECT_GT(strands[0], 50);
    EXPECT_GT(strands[1], 50);
  }
}

TEST(SingleReads, UnmappableReadsAreRandomBasesFromTheZeroSeededTwister) {
  genome_fixture g;
  auto r = run_cli({"single_reads", g.path, "12", "5", "3", "100"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto reads = parse_fastq(r.out);
  ASSERT_EQ(reads.size(), 5u);
  // Replays the tool's generator from the same seed. With 100 percent unmappable each read takes
  // 13 draws, one for the decision and 12 for its bases, and none for mismatches although that
  // rate is 3.
  MT_random rng(0);
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].name, std::to_string(i + 1) + ";*:*;*");
    rng.uniform();  // the unmappable draw
    std::string want;
    for (int b = 0; b < 12; ++b) want += "ACGT"[static_cast<int>(std::floor(4 * rng.uniform()))];
    EXPECT_EQ(reads[i].seq, want);
  }
}

TEST(SingleReads, SubstitutionErrorsMatchTheNamedCount) {
  genome_fixture g;
  auto r = run_cli({"single_reads", g.path, "40", "300", "5", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  long long named = 0, seen = 0;
  for (const auto& read : parse_fastq(r.out)) {
    const auto name = parse_single_name(read.name);
    std::string want = g.at(name.chrom, name.pos, 40);
    if (name.strand == 1) want = reverse_complement(want);
    long long diff = 0;
    for (size_t i = 0; i < want.size(); ++i) diff += want[i] != read.seq[i];
    // Two errors on one base may undo each other, never add up to more.
    EXPECT_LE(diff, name.errors) << read.name;
    named += name.errors;
    seen += diff;
  }
  // 300 reads of 40 bases are 12000 bases, so about 600 errors are expected and roughly 480 to 720
  // pass.
  EXPECT_NEAR(static_cast<double>(named) / (300 * 40), 0.05, 0.01);
  EXPECT_GE(seen, named * 9 / 10);
}

TEST(SingleReads, HomopolymerProfileTakesTheErrorRateOfTheRunJustEnded) {
  struct hp_case {
    std::string window;
    double e;  // rate at the last base
  };
  // AAAC: at the C the run of three A gives 0.007.
  for (const hp_case& c : std::vector<hp_case>{{"AC", 0.0}, {"AAC", 0.001}, {"AAAC", 0.007},
                                              {"AAAAC", 0.018}, {"AAAAAC", 0.025}, {"AAAAAAAAC", 0.025}}) {
    const std::string run = c.window.substr(0, c.window.size() - 1);
    struct outcome {
      std::vector<double> draws;
      std::string read;
    };
    // One draw decides whether there is an error and a second one which kind. The neighbouring
    // double just above the rate pins the comparison as u <= rate, so for AAC a draw of exactly
    // 0.001 is an error: with 0.75 next the result is AAAC, with 0.5 the C is dropped and AA
    // remains.
    std::vector<outcome> outcomes = {
        {{std::nextafter(c.e, 1.0)}, c.window},  // just above the rate: no error
        {{c.e, 0.75}, run + "AC"},               // at the rate, u2 > 0.5: overcall
        {{c.e, 0.5}, run},                       // at the rate, u2 <= 0.5: the C is lost
    };
    for (const auto& o : outcomes) {
      std::deque<double> draws(o.draws.begin(), o.draws.end());
      size_t used = 0;
      const std::string read = read_sim::homopolymer_read(c.window, [&] {
        ++used;
        // Past the planned draws 1.0 is returned, above every listed rate, so a surplus draw
        // causes no further error but still shows in the count.
        if (draws.empty()) return 1.0;
        double u = draws.front();
        draws.pop_front();
        return u;
      });
      EXPECT_EQ(read, o.read) << c.window << " first draw " << o.draws[0];
      EXPECT_EQ(used, o.draws.size()) << c.window;
    }
  }
  // Every boundary draws, also after a run of one (rate 0), and a run restarts after an error.
  size_t used = 0;
  // The boundaries are A-C, C-G and G-T, hence three draws; the step from G to G is inside a run
  // and takes none.
  EXPECT_EQ(read_sim::homopolymer_read("ACGGT", [&] { return ++used, 0.9; }), "ACGGT");
  EXPECT_EQ(used, 3u);
}

TEST(SingleReads, IonTorrentProfileLeavesHomopolymerFreeReadsIntact) {
  scratch_dir dir;
  std::string seq;
  for (int i = 0; i < 300; ++i) seq += "ACGT"[i % 4];
  write_file(dir.file("g.fa"), fasta({{"c", seq}}));
  auto r = run_cli({"single_reads", "-i", dir.file("g.fa"), "25", "50", "0", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& read : parse_fastq(r.out)) {
    const auto name = parse_single_name(read.name);
    std::string want = seq.substr(static_cast<size_t>(name.pos - 1), 25);
    if (name.strand == 1) want = reverse_complement(want);
    EXPECT_EQ(read.seq, want);
  }
  // Long runs do get errors, and reads keep their length.
  write_file(dir.file("hp.fa"), fasta({{"c", std::string(40, 'A') + std::string(40, 'C') + std::string(40, 'G') +
                                                  std::string(40, 'T') + "ACGTTGCA" + std::string(200, 'G')}}));
  r = run_cli({"single_reads", "-i", dir.file("hp.fa"), "20", "400", "0", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& read : parse_fastq(r.out)) EXPECT_EQ(read.seq.size(), 20u);
}

// True when removing `count` stretches of `len` characters, one after another,
// turns `longer` into `shorter`.
bool removes_to(const std::string& longer, const std::string& shorter, int count, size_t len) {
  if (count == 0) return longer == shorter;
  // Tries each position for one stretch and recurses for the rest, so the effort grows as length
  // to the power of count. Writing the bound as k + len avoids wrapping below zero when longer has
  // fewer than len characters.
  for (size_t k = 0; k + len <= longer.size(); ++k) {
    std::string cut = longer;
    cut.erase(k, len);
    if (removes_to(cut, shorter, count - 1, len)) return true;
  }
  return false;
}

TEST(GapReads, DeletionsAreToppedUpFromTheFollowingReference) {
  genome_fixture g;
  // The last two arguments ask for two gaps of 3. A positive length deletes reference bases; a
  // negative one, as in the next test, inserts.
  auto r = run_cli({"gap_reads", g.path, "24", "40", "0", "2", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto reads = parse_fastq(r.out);
  ASSERT_EQ(reads.size(), 40u);
  for (const auto& read : reads) {
    const auto name = parse_single_name(read.name);
    EXPECT_EQ(name.errors, 0);
    std::string seq = read.seq;
    // Brought back to the forward strand first, because the bases that fill the read up follow the
    // stretch on that strand: 24 + 2 * 3 = 30 reference bases from pos on are used up.
    if (name.strand == 1) seq = reverse_complement(seq);
    ASSERT_EQ(seq.size(), 24u);
    // Two 3-base stretches missing, six following bases appended.
    EXPECT_TRUE(removes_to(g.at(name.chrom, name.pos, 30), seq, 2, 3)) << read.name << " " << seq;
    EXPECT_NE(seq, g.at(name.chrom, name.pos, 24)) << read.name;
  }
}

TEST(GapReads, InsertionsAreRandomStretchesCutToTheReadLength) {
  genome_fixture g;
  auto r = run_cli({"gap_reads", g.path, "20", "40", "0", "2", "-2"});
  ASSERT_EQ(r.status, 0) << r.err;
  int changed = 0;
  for (const auto& read : parse_fastq(r.out)) {
    const auto name = parse_single_name(read.name);
    std::string seq = read.seq;
    if (name.strand == 1) seq = reverse_complement(seq);
    ASSERT_EQ(seq.size(), 20u);
    const std::string ref = g.at(name.chrom, name.pos, 20);
    // Take out up to two whole insertions; the cut may have left one base of a last one.
    bool found = false;
    for (size_t tail = 0; tail <= 1 && !found; ++tail) {
      const std::string kept = seq.substr(0, seq.size() - tail);
      // Whole and cut insertions together cannot exceed the two requested. With tail 1 and n 1, 19
      // bases are kept, 2 of them inserted, so they must reduce to the first 17 reference bases. n
      // may stay below 2 when an insertion falls past the cut.
      for (int n = 0; n + static_cast<int>(tail) <= 2 && !found; ++n)
        found = removes_to(kept, ref.substr(0, kept.size() - 2 * static_cast<size_t>(n)), n, 2);
    }
    EXPECT_TRUE(found) << read.name << " " << seq;
    changed += seq != ref;
  }
  EXPECT_GE(changed, 30);
}

TEST(PairReads, TemplateLengthsComeFromTheUnseededCLibraryGenerator) {
  scratch_dir dir;
  const std::string seq = random_dna(5000, 5);
  write_file(dir.file("g.fa"), fasta({{"c", seq}}));
  // Average 40 with length 35: many draws fall below the longer mate and are drawn again.
  auto r = run_cli({"pair_reads", dir.file("g.fa"), "35", "20", "60", "0", "40", "10", "0", dir.file("p")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto mates1 = parse_fastq(read_file(dir.file("p_1.fq")));
  const auto mates2 = parse_fastq(read_file(dir.file("p_2.fq")));
  ASSERT_EQ(mates1.size(), 60u);
  ASSERT_EQ(mates2.size(), 60u);
  // Set after the tool has run and just before the replay, so that the loop below starts from the
  // first draw.
  std::srand(1);  // the C library's state before any seeding
  int redrawn = 0;
  for (size_t i = 0; i < mates1.size(); ++i) {
    long long t = 0;
    for (;;) {
      double sum = 0;
      // The sum of 48 uniform draws has mean 24 and variance 48/12 = 4, so (sum - 24) * 0.5 is
      // close to a standard normal value. A sum of 26 gives 1 * 10 + 40 = 50; a sum of 22 gives
      // 30, under 35, and all 48 draws are made anew. The divisor matches a RAND_MAX of
      // 2147483647.
      for (int k = 0; k < 48; ++k) sum += (std::rand() + 1.0) / 2147483648.0;
      t = std::llround((sum - 24) * 0.5 * 10 + 40);
      if (t >= 35) break;
      ++redrawn;
    }
    const auto parts = split(mates1[i].name, ';');
    ASSERT_EQ(parts.size(), 5u) << mates1[i].name;
    EXPECT_EQ(parts[3], std::to_string(t)) << "pair " << i + 1;
    const long long pos = std::stoll(parts[1].substr(2));
    // The second position is start plus template length minus the second read length: start 100,
    // template 50 and length 20 give 130, so 130..149 closes the template.
    EXPECT_EQ(std::stoll(parts[2]), pos + t - 20);
    EXPECT_EQ(mates2[i].name.substr(0, mates2[i].name.size() - 1),
              mates1[i].name.substr(0, mates1[i].name.size() - 1));
    EXPECT_EQ(mates1[i].name.substr(mates1[i].name.size() - 2), "/1");
    EXPECT_EQ(mates2[i].name.substr(mates2[i].name.size() - 2), "/2");
    EXPECT_EQ(mates1[i].qual, std::string(35, 'I'));
    EXPECT_EQ(mates2[i].qual, std::string(20, 'I'));
  }
  EXPECT_GT(redrawn, 5);
}

TEST(PairReads, MatesAreCutFromBothEndsOfTheTemplate) {
  read_sim::sim_genome_t genome;
  const std::string seq = random_dna(3000, 9);
  genome.seqs["c"] = seq;
  genome.starts["c"] = 1;
  genome.length = 3000;
  // The genome is put together by hand, without a file. The index is built after sequences, starts
  // and length are set and before the first simulate_pair.
  read_sim::index_starts(genome);
  read_sim::pair_params_t params;
  params.len1 = 100;
  params.len2 = 50;
  MT_random rng(0);
  int strands[2] = {0, 0};
  for (int i = 0; i < 40; ++i) {
    read_sim::sim_pair_t pair;
    ASSERT_TRUE(read_sim::simulate_pair(genome, 300, params, rng, pair));
    const auto p = static_cast<size_t>(pair.pos - 1);
    const std::string name = read_sim::pair_name(7, pair, 50, 2);
    EXPECT_EQ(name, "7;c:" + std::to_string(pair.pos) + ";" + std::to_string(pair.pos + 250) + ";300;" +
                        std::to_string(pair.strand) + "/2");
    ++strands[pair.strand];
    if (pair.strand == 0) {
      // pos 1000: mate 1 from 1000 on, mate 2 the reverse complement of 1250..1299.
      EXPECT_EQ(pair.mate1, seq.substr(p, 100));
      EXPECT_EQ(pair.mate2, reverse_complement(seq.substr(p + 250, 50)));
    } else {
      // Strand 1: mate 2 from pos on, mate 1 the reverse complement of the last 100 bases.
      EXPECT_EQ(pair.mate2, seq.substr(p, 50));
      EXPECT_EQ(pair.mate1, reverse_complement(seq.substr(p + 200, 100)));
    }
  }
  EXPECT_GT(strands[0], 5);
  EXPECT_GT(strands[1], 5);
  // A fraction here, while the command line takes a percentage. A random pair keeps template
  // length and strand in its name, and just the positions and chromosome turn into *.
  params.p_unmappable = 1.0;
  read_sim::sim_pair_t random_pair;
  ASSERT_TRUE(read_sim::simulate_pair(genome, 300, params, rng, random_pair));
  EXPECT_EQ(read_sim::pair_name(3, random_pair, 50, 1), "3;*:*;*;300;" + std::to_string(random_pair.strand) + "/1");
}

TEST(Simulators, GiveUpWhenTheGenomeOffersNoWindow) {
  scratch_dir dir;
  write_file(dir.file("n.fa"), fasta({{"c", std::string(500, 'N')}}));
  write_file(dir.file("short.fa"), fasta({{"c", "ACGTACGTAC"}, {"empty", ""}}));
  const std::string pfx = dir.file("p");
  struct no_window_case {
    std::vector<std::string> args;
    std::string message;
  };
  // The genomes fail in different ways: one is all N, the other has 10 bases and an empty record,
  // too short for the windows asked for. In the last case the deviation is 0, so each template
  // length is 10, below the read length of 50, and redrawing without a limit would not end.
  for (const auto& c : std::vector<no_window_case>{
           {{"single_reads", dir.file("n.fa"), "20", "5", "0", "0"}, "no usable window"},
           {{"single_reads", "-i", dir.file("short.fa"), "20", "5", "0", "0"}, "no usable window"},
           {{"gap_reads", dir.file("n.fa"), "20", "5", "0", "1", "2"}, "no usable window"},
           {{"gap_reads", dir.file("short.fa"), "11", "5", "0", "1", "2"}, "no usable window"},
           {{"pair_reads", dir.file("n.fa"), "20", "20", "5", "0", "100", "10", "0", pfx}, "no usable window"},
           {{"pair_reads", dir.file("short.fa"), "5", "5", "5", "0", "100", "10", "0", pfx}, "no usable window"},
           {{"pair_reads", dir.file("short.fa"), "50", "5", "5", "0", "10", "0", "0", pfx}, "no template length"},
       }) {
    auto r = run_cli(c.args);
    EXPECT_EQ(r.status, 3) << c.args[0] << " " << c.args[1];
    EXPECT_NE(message_of(r).find(c.message), std::string::npos) << message_of(r);
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(Simulators, RandomReadsStillComeFromAGenomeWithoutWindows) {
  scratch_dir dir;
  write_file(dir.file("n.fa"), fasta({{"c", std::string(100, 'N')}}));
  auto r = run_cli({"single_reads", dir.file("n.fa"), "10", "20", "0", "50"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The suffix is six characters long, so finding it at size - 6 means that it ends the name; a
  // name without it gives npos and fails.
  for (const auto& read : parse_fastq(r.out)) EXPECT_EQ(read.name.find(";*:*;*"), read.name.size() - 6);
}

TEST(Simulators, UsageAndArgumentErrors) {
  genome_fixture g;
  struct usage_case {
    std::vector<std::string> args;
    // An empty first_line skips that check, as for the unknown option -x.
    std::string first_line, last_line;
  };
  const std::string U = "Usage: dunmere-basic";
  for (const auto& c : std::vector<usage_case>{
           {{"single_reads"}, U + " single_reads [-i] <genome_file> <read_len> <num_reads> <%_mismatch> <%_unmappable>",
            "Outputted in FASTQ format to stdout"},
           {{"single_reads", "-x", g.path, "10", "1", "0", "0"}, "", "Outputted in FASTQ format to stdout"},
           {{"gap_reads", "-i", g.path, "10", "1", "0", "1", "1"},
            U + " gap_reads [-i] <genome_file> <read_len> <num_reads> <%_mismatch> <num_gaps> <gap_len>",
            "Outputted in FASTQ format to stdout"},
           {{"pair_reads", "a"},
            U + " pair_reads <genome_file> <read_len1> <read_len2> <num_pairs> <%_mismatch> <avg_template_len> "
                "<sd_template_len> <%unmappable> <output_prefix>",
            "templates less than the maximum read length are discarded"},
       }) {
    auto r = run_cli(c.args);
    EXPECT_EQ(r.status, 3) << c.args[0];
    const auto lines = lines_of(message_of(r));
    ASSERT_FALSE(lines.empty());
    if (!c.first_line.empty()) {
      EXPECT_EQ(lines.front(), c.first_line);
    }
    EXPECT_EQ(lines.back(), c.last_line);
  }
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"single_reads", g.path, "0", "5", "0", "0"},
           {"single_reads", g.path, "ten", "5", "0", "0"},
           {"gap_reads", g.path, "-4", "5", "0", "1", "1"},
           {"pair_reads", g.path, "10", "0", "5", "0", "100", "10", "0", g.dir.file("p")},
           {"single_reads", g.path, "10", "5", "1%", "0"}}) {
    auto r = run_cli(args);
    EXPECT_EQ(r.status, 3) << args[2];
    // rfind from position 0 tests the prefix alone. The rate 1% is refused as a whole rather than
    // read as 1.
    EXPECT_EQ(message_of(r).rfind("ERROR: Invalid ", 0), 0u) << message_of(r);
  }
}

}  // namespace
