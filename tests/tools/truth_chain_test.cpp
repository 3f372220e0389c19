// The whole benchmark chain on the lambda genome: mutate, simulate reads from
// the mutant, place every read at its true origin, and score the placements.
#include <gtest/gtest.h>

#include "cli/text.hpp"
#include "seq/reverse_complement.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::lines_of;
using testing_support::read_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;

// The placeholder of a command not built yet answers with the general usage.
struct fastq_record {
  std::string name, seq, qual;
};

std::vector<fastq_record> read_fastq(const std::string& path) {
  const auto lines = lines_of(read_file(path));
  std::vector<fastq_record> records;
  for (size_t i = 0; i + 3 < lines.size(); i += 4) records.push_back({lines[i].substr(1), lines[i + 1], lines[i + 3]});
  return records;
}

std::string join(const std::vector<std::string>& fields) {
  std::string line;
  for (const auto& f : fields) line += (line.empty() ? "" : "\t") + f;
  return line + "\n";
}

std::string reverse_complement(std::string seq) {
  compleseq(seq);
  return seq;
}

// Writes each single-end read where its name says it came from, moved by shift.
// The mutant has SNPs only, so its coordinates are the reference's.
std::string sam_from_single_truth(const std::vector<fastq_record>& reads, long long shift) {
  std::string sam = "@HD\tVN:1.6\tSO:unsorted\n";
  for (const auto& r : reads) {
    const auto parts = split(r.name, ';');
    const std::string chrom = parts[1].substr(0, parts[1].find(':'));
    if (chrom == "*") {
      sam += join({r.name, "4", "*", "0", "0", "*", "*", "0", "0", r.seq, r.qual});
      continue;
    }
    const long long pos = std::stoll(parts[1].substr(parts[1].find(':') + 1)) + shift;
    const bool reverse = parts[3] == "1";
    sam += join({r.name, reverse ? "16" : "0", chrom, std::to_string(pos), "60", std::to_string(r.seq.size()) + "M",
                 "*", "0", "0", reverse ? reverse_complement(r.seq) : r.seq, r.qual});
  }
  return sam;
}

// The same for pairs: strand 0 puts mate 1 forward at pos and mate 2 reverse at
// pos2, the start of the template's last L2 bases; strand 1 puts mate 2 forward
// at pos and mate 1 reverse on the template's last L1 bases.
std::string sam_from_pair_truth(const std::vector<fastq_record>& mates1, const std::vector<fastq_record>& mates2,
                                long long shift) {
  std::string sam = "@HD\tVN:1.6\tSO:unsorted\n";
  for (size_t i = 0; i < mates1.size(); ++i) {
    const fastq_record &m1 = mates1[i], &m2 = mates2[i];
    const auto parts = split(m1.name.substr(0, m1.name.find('/')), ';');
    const std::string chrom = parts[1].substr(0, parts[1].find(':'));
    if (chrom == "*") {
      sam += join({m1.name, "77", "*", "0", "0", "*", "*", "0", "0", m1.seq, m1.qual});
      sam += join({m2.name, "141", "*", "0", "0", "*", "*", "0", "0", m2.seq, m2.qual});
      continue;
    }
    const long long pos = std::stoll(parts[1].substr(parts[1].find(':') + 1)) + shift;
    const long long pos2 = std::stoll(parts[2]) + shift;
    const std::string tlen = parts[3];
    const bool strand1 = parts[4] == "1";
    const long long end = pos + std::stoll(tlen);
    const long long pos_m1 = strand1 ? end - static_cast<long long>(m1.seq.size()) : pos;
    const long long pos_m2 = strand1 ? pos : pos2;
    const std::string seq1 = strand1 ? reverse_complement(m1.seq) : m1.seq;
    const std::string seq2 = strand1 ? m2.seq : reverse_complement(m2.seq);
    sam += join({m1.name, strand1 ? "83" : "99", chrom, std::to_string(pos_m1), "60",
                 std::to_string(m1.seq.size()) + "M", "=", std::to_string(pos_m2), strand1 ? "-" + tlen : tlen, seq1,
                 m1.qual});
    sam += join({m2.name, strand1 ? "163" : "147", chrom, std::to_string(pos_m2), "60",
                 std::to_string(m2.seq.size()) + "M", "=", std::to_string(pos_m1), strand1 ? tlen : "-" + tlen, seq2,
                 m2.qual});
  }
  return sam;
}

std::string summary_value(const std::string& summary, const std::string& label) {
  for (const auto& line : lines_of(summary))
    if (line.rfind(label, 0) == 0) return line.substr(label.size());
  return "(missing " + label + ")";
}

TEST(TruthChain, ReadsPlacedAtTheirTruthScoreAllCorrectAndShiftedOnesNone) {
  scratch_dir dir;
  write_file(dir.file("lambda.fa"), testing_support::read_gzip_file(testing_support::source_path("data/lambda_phage.fa.gz")));
  auto r = run_cli({"random_genome", dir.file("lambda.fa"), "1", "0", "1", dir.file("mut")});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(r.err.find("Number DELs: 0\nNumber INSs: 0\n"), std::string::npos) << r.err;
  ASSERT_EQ(r.err.find("Number SNPs: 0\n"), std::string::npos) << r.err;
  const std::string map = dir.file("mut.fa.map");

  r = run_cli({"single_reads", dir.file("mut.fa"), "100", "400", "1", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(dir.file("reads.fq"), r.out);
  const auto reads = read_fastq(dir.file("reads.fq"));
  ASSERT_EQ(reads.size(), 400u);
  size_t mappable = 0;
  for (const auto& read : reads) mappable += read.name.find(";*:*;") == std::string::npos;
  ASSERT_GT(mappable, 350u);
  ASSERT_LT(mappable, 400u);

  // Equal mate lengths: a reverse pair's mate 1 then starts at pos2, where the checker looks for it.
  r = run_cli({"pair_reads", dir.file("mut.fa"), "100", "100", "300", "1", "300", "30", "5", dir.file("pairs")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto mates1 = read_fastq(dir.file("pairs_1.fq")), mates2 = read_fastq(dir.file("pairs_2.fq"));
  ASSERT_EQ(mates1.size(), 300u);
  ASSERT_EQ(mates2.size(), 300u);
  size_t mappable_pairs = 0;
  for (const auto& mate : mates1) mappable_pairs += mate.name.find(";*:*;") == std::string::npos;

  struct shift_case {
    long long shift;
    const char* wiggle;
    bool all_correct;
  };
  // The map gives a kept base its mutated position plus one, so a truthful
  // placement is 1 off: it needs a wiggle of 1, and a move to the left must go
  // one further than the wiggle to leave it.
  for (const auto& c : {shift_case{0, "1", true}, shift_case{0, "3", true}, shift_case{3, "2", false},
                        shift_case{-4, "2", false}}) {
    const std::string what = "shift " + std::to_string(c.shift) + " wiggle " + c.wiggle;
    write_file(dir.file("single.sam"), sam_from_single_truth(reads, c.shift));
    auto single = run_cli({"check_single", map, dir.file("single.sam"), c.wiggle, "400", "0", dir.file("s")});
    ASSERT_EQ(single.status, 0) << single.err;
    const std::string m = std::to_string(mappable);
    EXPECT_EQ(summary_value(single.out, "Total reads mapped:   ").substr(0, m.size() + 1), m + " ") << what;
    EXPECT_EQ(summary_value(single.out, "Total reads correct:  "), c.all_correct ? m + " (100.0%)" : "0 (0.0%)")
        << what << "\n" << single.out;

    write_file(dir.file("pairs.sam"), sam_from_pair_truth(mates1, mates2, c.shift));
    auto pairs = run_cli({"check_pair", map, dir.file("pairs.sam"), c.wiggle, "300", "0", "0", dir.file("p")});
    ASSERT_EQ(pairs.status, 0) << pairs.err;
    const std::string mp = std::to_string(mappable_pairs);
    EXPECT_EQ(summary_value(pairs.out, "Total reads mapped:   ").substr(0, mp.size() + 1), mp + " ") << what;
    EXPECT_EQ(summary_value(pairs.out, "Total reads correct:  "), c.all_correct ? mp + " (100.0%)" : "0 (0.0%)")
        << what << "\n" << pairs.out;
    // Wrongly placed reads and pairs land in the wrong files, the random ones never.
    EXPECT_EQ(lines_of(read_file(dir.file("s_wrong.fq"))).size(), c.all_correct ? 0 : 4 * mappable) << what;
    EXPECT_EQ(lines_of(read_file(dir.file("p_wrong.fq"))).size(), c.all_correct ? 0 : 8 * mappable_pairs) << what;
  }
}

}  // namespace
