/*
 * Tests the random_genome command and the functions beneath it. The command is run on small FASTA
 * files to check its usage text, file errors and three outputs: the mutated genome, the list of
 * edits and the position map. mutate_chromosome is called directly with scripted random numbers,
 * which fixes each decision and the number of draws it takes. A final test rebuilds genome and map
 * from the reference and the edits alone and requires them to equal what the command wrote.
 */
#include "tools/random_genome.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/text.hpp"
#include "support/cli.hpp"
#include "tools/truth_fixtures.hpp"

namespace {

using testing_support::read_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;
using truth_fixtures::after_banner;

// Compared character for character with what the command prints, so spacing counts too.
const std::string USAGE =
    "Usage: dunmere-basic random_genome <genome_file> <%_mismatch> <%_gapped> <gap_len_param> <output_prefix>\n"
    "    genome_file    -- FASTA file of reference sequences\n"
    "    %_mismatch     -- Probability that a base is substituted\n"
    "    %_gapped       -- Probability that a gap or insertion is opened\n"
    "    gap_len_param    -- Parameter in power law distribution (specify 1 for human genome)\n"
    "    output_prefix  -- Output files are <output_prefix>{.fa, .fa.map and .edits}\n"
    "Generate a haploid genome with specified mutation rates\n";

// The command takes six words with its own name; the cases have one, five and seven.
TEST(RandomGenome, WrongArgumentCountPrintsUsageAndReturns3) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"random_genome"}, {"random_genome", "g.fa", "1", "1", "1"},
        {"random_genome", "g.fa", "1", "1", "1", "out", "extra"}}) {
    auto r = run_cli(args);
    EXPECT_EQ(r.status, 3) << args.size();
    EXPECT_EQ(after_banner(r.err), USAGE) << args.size();
  }
}

TEST(RandomGenome, FileErrorsNameTheFileAndReturn3) {
  scratch_dir dir;
  write_file(dir.file("g.fa"), ">c\nACGT\n");
  write_file(dir.file("empty.fa"), "");
  // A directory already sitting at an output's path makes that file impossible to open for
  // writing. The prefix edits_dir hits the .edits file and map_dir the .fa.map file, so each case
  // fails at its own output.
  std::filesystem::create_directory(dir.file("edits_dir.edits"));
  std::filesystem::create_directory(dir.file("map_dir.fa.map"));
  struct error_case {
    std::string genome, prefix, message;
  };
  const std::vector<error_case> cases = {
      {dir.file("missing.fa"), dir.file("out"), "ERROR: Cannot open genome file, " + dir.file("missing.fa") + "\n"},
      {dir.path(), dir.file("out"), "ERROR: Cannot open genome file, " + dir.path() + "\n"},
      {dir.file("g.fa"), dir.file("no/such/out"), "ERROR: Cannot write genome file, " + dir.file("no/such/out.fa") + "\n"},
      {dir.file("g.fa"), dir.file("edits_dir"), "ERROR: Cannot write edits file, " + dir.file("edits_dir.edits") + "\n"},
      {dir.file("g.fa"), dir.file("map_dir"), "ERROR: Cannot write map file, " + dir.file("map_dir.fa.map") + "\n"},
  };
  for (const auto& c : cases) {
    auto r = run_cli({"random_genome", c.genome, "1", "1", "1", c.prefix});
    EXPECT_EQ(r.status, 3) << c.message;
    EXPECT_EQ(after_banner(r.err), c.message);
  }

  // A genome without chromosomes fails in the loader; the outputs stay empty.
  auto r = run_cli({"random_genome", dir.file("empty.fa"), "1", "1", "1", dir.file("e")});
  // This failure comes after the outputs were opened, so the files are checked for being empty and
  // not for being absent.
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Did not read any chromosomes"), std::string::npos) << r.err;
  for (const char* ext : {".fa", ".edits", ".fa.map"}) EXPECT_EQ(read_file(dir.file(std::string("e") + ext)), "");
}

TEST(RandomGenome, OutputsThatCannotBeWrittenCompletelyFail) {
  for (const std::string ext : {".fa", ".edits", ".fa.map"}) {
    // A fresh directory for each pass, so the link made for one extension is gone when the next is
    // tried.
    scratch_dir dir;
    // Enough mutations that the edits file gets lines too.
    write_file(dir.file("g.fa"), truth_fixtures::fasta_text({{"c", truth_fixtures::random_bases(5000, 1)}}));
    truth_fixtures::link_to_full_device(dir.file("out" + ext));
    auto r = run_cli({"random_genome", dir.file("g.fa"), "5", "1", "1", dir.file("out")});
    EXPECT_EQ(r.status, 3) << ext;
    // The message uses a different word for each output, picked here from the extension.
    const std::string kind = ext == ".fa" ? "genome" : ext == ".edits" ? "edits" : "map";
    EXPECT_NE(r.err.find("ERROR: Cannot write " + kind + " file, " + dir.file("out" + ext) + "\n"), std::string::npos)
        << ext << ": " << r.err;
  }
}

TEST(RandomGenome, NoMutationCopiesUpperCaseInLinesOf50WithOneRunPerChromosome) {
  scratch_dir dir;
  // Exactly 50 bases fill one output line, so an extra blank line after a full one would show.
  const std::string chr_a = truth_fixtures::random_bases(50, 2);
  std::string chr_b = truth_fixtures::random_bases(120, 3);
  chr_b[7] = 'N';
  // Lower-case bases at 60 to 89, with an N in each case, show that the output is upper case and
  // that N is kept.
  for (size_t i = 60; i < 90; ++i) chr_b[i] = static_cast<char>(std::tolower(chr_b[i]));
  chr_b[70] = 'n';
  // chrB first in the file: chromosomes are processed in name order.
  write_file(dir.file("g.fa"), ">chrB\n" + chr_b.substr(0, 77) + "\n" + chr_b.substr(77) + "\n>chrA desc\n" + chr_a + "\n");
  auto r = run_cli({"random_genome", dir.file("g.fa"), "0", "0", "1", dir.file("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string upper_b = str_toupper(chr_b);
  EXPECT_EQ(read_file(dir.file("out.fa")), ">chrA\n" + chr_a + "\n>chrB\n" + upper_b.substr(0, 50) + "\n" +
                                               upper_b.substr(50, 50) + "\n" + upper_b.substr(100) + "\n");
  EXPECT_EQ(read_file(dir.file("out.edits")), "");
  // The length is the sum over both chromosomes, 50 + 120.
  EXPECT_NE(r.err.find("Genome Length: 170\n"), std::string::npos);
  EXPECT_NE(r.err.find("Number SNPs: 0\nNumber DELs: 0\nNumber INSs: 0\n"), std::string::npos);

  // Each chromosome: one run (1, 2) .. (n, n + 1), so two pairs after the name and length.
  const std::string bytes = read_file(dir.file("out.fa.map"));
  // Eight bytes for the count, then for each chromosome 8 for the name length, 4 for the name, 8
  // for the list length and 16 for two pairs: 80 in all.
  EXPECT_EQ(bytes.size(), 8u + 2 * (8 + 4 + 8 + 16));
  std::ifstream in(dir.file("out.fa.map"), std::ios::binary);
  position_map_t map;
  std::string error;
  ASSERT_TRUE(read_position_map(in, map, error)) << error;
  ASSERT_EQ(map.size(), 2u);
  for (const auto& [name, v] : map) {
    ASSERT_EQ(v.size(), name == "chrA" ? 50u : 120u);
    // With nothing inserted or deleted, the base at 1-based position p maps to p + 1; v[0] is 2.
    for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], i + 2) << name << " " << i;
  }
}

// Hands out the scripted numbers, then 0.9 (which keeps a base at low rates).
struct scripted_draws {
  // used goes on counting past the end of the script, so a test can check the total number of
  // draws.
  std::vector<double> values;
  size_t used = 0;
  double next() { return used < values.size() ? values[used++] : (++used, 0.9); }
};

std::vector<double> keep_bases(size_t count) { return std::vector<double>(2 * count, 0.9); }

std::vector<double> concat(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Order of draws for a base: substitution first and, if it hits, one more for the new base and
// none for a gap. Otherwise the gap draw follows, then its length, then delete or insert, then one
// draw per inserted base. Reordering these would change the genome made from the same random
// numbers.
TEST(RandomGenome, MutationWalkFollowsTheDraws) {
  struct walk_case {
    const char* what;
    std::string seq;
    mutation_rates_t rates;
    std::vector<double> draws;
    std::string fa, edits;
    position_list_t v;
    // The terms of each sum are the kept bases before the event, the event itself and the bases
    // after it. The first case is 9 * 2 + 4 + 3 * 2 = 28.
    size_t draws_used;
  };
  // The substitution rate, the gap rate and the exponent of the gap length, in that order.
  const mutation_rates_t low{0.1, 0.1, 1};
  // In the insertion case 1 / (1 - 0.6) is 2.5, cut to 2 bases. A deletion running past the end
  // lists only the bases that exist, TA, but keeps the drawn length 5. Drawing the base already
  // present leaves no edits line, so the substitution case reports only position 2.
  const std::vector<walk_case> cases = {
      // u2 <= p_gap opens a gap; 1 / (1 - 0.7) gives length 3; u4 <= 0.5 deletes.
      {"deletion of 3 at 10", "ACGTACGTACGTACG", low, concat(keep_bases(9), {0.9, 0.05, 0.7, 0.2}),
       "ACGTACGTAACG\n", "c\t10\tDEL\tCGT\t3\n", {2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 11, 12, 13}, 18 + 4 + 6},
      // u4 > 0.5 inserts; the bases come from floor(4u): 0.1 -> A, 0.6 -> G.
      {"insertion of 2 after 5", "ACGTACGT", low, concat(keep_bases(4), {0.9, 0.05, 0.6, 0.7, 0.1, 0.6}),
       "ACGTAAGCGT\n", "c\t5\tINS\t2\tAG\n", {2, 3, 4, 5, 8, 9, 10, 11}, 8 + 6 + 6},
      {"substitution that draws the base already there", "ACGT", {0.5, 0, 1}, {0.1, 0.1, 0.1, 0.1}, "AAGT\n",
       "c\t2\tSNP\tC\tA\n", {2, 3, 4, 5}, 8},
      {"N is never substituted but takes one draw", "NnA", {1, 0, 1}, {0.0, 0.0, 0.0, 0.8}, "NNT\n",
       "c\t3\tSNP\tA\tT\n", {2, 3, 4}, 4},
      {"lower case comes out upper case", "acgn", {0, 0, 1}, {}, "ACGN\n", "", {2, 3, 4, 5}, 7},
      {"deletion past the chromosome end", "ACGTA", low, concat(keep_bases(3), {0.9, 0.05, 0.8, 0.2}), "ACG\n",
       "c\t4\tDEL\tTA\t5\n", {2, 3, 4, 0, 0}, 6 + 4},
      // (1 - u)^1 < 1 with a negative exponent: the gap is one base, the next base is kept.
      {"negative exponent deletes one base", "ACGTA", {0.1, 0.1, -1}, concat(keep_bases(1), {0.9, 0.05, 0.5, 0.2}),
       "AGTA\n", "c\t2\tDEL\tC\t1\n", {2, 0, 3, 4, 5}, 2 + 4 + 6},
      {"zero exponent inserts one base", "AC", {0.1, 0.1, 0}, {0.9, 0.05, 0.3, 0.9, 0.1}, "AAC\n",
       "c\t1\tINS\t1\tA\n", {3, 4}, 5 + 2},
      {"empty chromosome writes no line", "", low, {}, "", "", {}, 0},
  };
  for (const auto& c : cases) {
    scripted_draws script{c.draws};
    // Captures by reference, so the count in script.used is still there to check after the walk.
    const uniform_source draw = [&script] { return script.next(); };
    std::ostringstream fa, edits;
    position_list_t v;
    mutation_counts_t counts;
    mutate_chromosome("c", c.seq, c.rates, draw, fa, edits, v, counts);
    EXPECT_EQ(fa.str(), c.fa) << c.what;
    EXPECT_EQ(edits.str(), c.edits) << c.what;
    EXPECT_EQ(v, c.v) << c.what;
    EXPECT_EQ(script.used, c.draws_used) << c.what;
    // Each case makes at most one edit, so the three counters add up to 1 or, with no edits line,
    // to 0.
    EXPECT_EQ(counts.snps + counts.dels + counts.inss, c.edits.empty() ? 0u : 1u) << c.what;
  }
}

// The length is 1 / (1 - u)^g cut to a whole number, never below 1 and never above 2147483647. For
// u = 0.75 and g = 0.5 it is 1 / 0.5 = 2. With u = 1 - 1e-6 and g = 3 it would be about 1e18, so
// the upper limit applies; a NaN exponent gives 1.
TEST(RandomGenome, GapLengthsFollowThePowerLawAndStayPositive) {
  struct length_case {
    double u, g;
    int32_t length;
  };
  const std::vector<length_case> cases = {
      {0.0, 1, 1}, {0.5, 1, 2}, {0.75, 1, 4}, {0.75, 0.5, 2}, {0.5, 0, 1}, {0.5, -1, 1},
      {0.9, -2, 1}, {1 - 1e-6, 3, 2147483647}, {0.5, std::nan(""), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(gap_length(c.u, c.g), c.length) << c.u << " " << c.g;
}

// Rebuilds the mutant and its position list from the reference and the edits lines alone.
struct rebuilt_t {
  std::map<std::string, std::string> mutant;
  position_map_t map;
  std::map<std::string, int> kinds;
};

// A second, independent way from reference to mutant: it walks the reference and applies the
// listed edits, using none of the command's own code for mutating.
rebuilt_t apply_edits(const std::map<std::string, std::string>& reference, const std::string& edits_text) {
  std::map<std::string, std::map<uint64_t, std::vector<std::string>>> edits;
  rebuilt_t out;
  for (const auto& line : testing_support::lines_of(edits_text)) {
    auto fields = split(line, '\t');
    // Keyed by chromosome and 1-based position. A second line for one position would replace the
    // first, so the rebuild relies on at most one edit per position.
    edits[fields[0]][std::stoull(fields[1])] = fields;
    ++out.kinds[fields[2]];
  }
  for (const auto& [name, seq] : reference) {
    std::string& mutant = out.mutant[name];
    // Starts as all zeros, so deleted bases need no further work: the walk skips them and their 0
    // stays.
    position_list_t v(seq.size(), 0);
    // The loop has no step of its own, because a deletion moves on by its whole length and any
    // other base by one.
    for (size_t at = 0; at < seq.size();) {
      auto it = edits[name].find(at + 1);
      if (it != edits[name].end() && it->second[2] == "DEL") {
        // substr stops at the end of the sequence, which matches a deletion whose length runs past
        // it. Adding the full length then takes at beyond the size and ends the loop.
        EXPECT_EQ(it->second[3], seq.substr(at, std::stoul(it->second[4]))) << name << " " << at + 1;
        at += std::stoul(it->second[4]);
        continue;
      }
      if (it != edits[name].end() && it->second[2] == "SNP") {
        EXPECT_EQ(it->second[3], std::string(1, static_cast<char>(std::toupper(seq[at]))));
        mutant += it->second[4];
      } else {
        mutant += static_cast<char>(std::toupper(seq[at]));
      }
      // Inserted bases come after the base at their position, so this must follow the lines that
      // append that base.
      if (it != edits[name].end() && it->second[2] == "INS") {
        EXPECT_EQ(it->second[4].size(), std::stoul(it->second[3]));
        mutant += it->second[4];
      }
      // Taken after any insertion, so the value points past the inserted bases too. A kept first
      // base gives 2; with two bases inserted behind it, 4.
      v[at] = static_cast<uint32_t>(mutant.size() + 1);
      ++at;
    }
    out.map[name] = position_runs_t(v);
  }
  return out;
}

TEST(RandomGenome, FastaEditsAndMapTellTheSameStory) {
  scratch_dir dir;
  std::string chr2 = truth_fixtures::random_bases(3000, 4);
  // Indexes 1000 to 1039 are positions 1001 to 1040 in the edits file, the range the check near
  // the end uses.
  for (size_t i = 1000; i < 1040; ++i) chr2[i] = 'N';
  for (size_t i = 2000; i < 2300; ++i) chr2[i] = static_cast<char>(std::tolower(chr2[i]));
  const std::map<std::string, std::string> reference = {{"chr2", chr2},
                                                        {"chr1", truth_fixtures::random_bases(2500, 5)}};
  write_file(dir.file("g.fa"), truth_fixtures::fasta_text(reference));
  auto r = run_cli({"random_genome", dir.file("g.fa"), "3", "2", "1", dir.file("out")});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string fa = read_file(dir.file("out.fa"));
  // Lines of 50; only the last line of a chromosome may be shorter.
  const auto lines = testing_support::lines_of(fa);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i][0] == '>') continue;
    // A line is the last of its chromosome when the file ends or a new header follows.
    const bool last = i + 1 == lines.size() || lines[i + 1][0] == '>';
    EXPECT_TRUE(last ? lines[i].size() <= 50 && !lines[i].empty() : lines[i].size() == 50) << i;
  }
  const std::string edits = read_file(dir.file("out.edits"));
  const rebuilt_t rebuilt = apply_edits(reference, edits);
  EXPECT_EQ(truth_fixtures::parse_fasta(fa), rebuilt.mutant);
  std::ifstream in(dir.file("out.fa.map"), std::ios::binary);
  position_map_t map;
  std::string error;
  ASSERT_TRUE(read_position_map(in, map, error)) << error;
  EXPECT_EQ(map, rebuilt.map);

  // At 3 % and 2 % over 5500 bases, well over a hundred substitutions are drawn, about a quarter
  // of which hit the base already there, and about a hundred gaps, split evenly. The limits lie
  // far below that, and only make sure that every kind of edit was really tested.
  EXPECT_GT(rebuilt.kinds.at("SNP"), 50);
  EXPECT_GT(rebuilt.kinds.at("DEL"), 10);
  EXPECT_GT(rebuilt.kinds.at("INS"), 10);
  // The counts printed by the command must equal the lines of each kind in the edits file.
  EXPECT_NE(r.err.find("Number SNPs: " + std::to_string(rebuilt.kinds.at("SNP")) + "\nNumber DELs: " +
                       std::to_string(rebuilt.kinds.at("DEL")) + "\nNumber INSs: " +
                       std::to_string(rebuilt.kinds.at("INS")) + "\n"),
            std::string::npos)
      << r.err;
  // No mutation inside the N stretch.
  for (const auto& line : testing_support::lines_of(edits)) {
    const auto fields = split(line, '\t');
    if (fields[0] == "chr2") {
      EXPECT_FALSE(std::stoul(fields[1]) > 1000 && std::stoul(fields[1]) <= 1040) << line;
    }
  }

  // Seeded with 0: a second run writes the same files.
  ASSERT_EQ(run_cli({"random_genome", dir.file("g.fa"), "3", "2", "1", dir.file("again")}).status, 0);
  // All three files are compared byte for byte.
  for (const char* ext : {".fa", ".edits", ".fa.map"})
    EXPECT_EQ(read_file(dir.file(std::string("again") + ext)), read_file(dir.file(std::string("out") + ext))) << ext;
}

}  // namespace
