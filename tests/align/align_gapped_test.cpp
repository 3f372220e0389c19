// The align command end to end on gapped reads of the lambda genome: reads
// from gap_reads are placed with the gaps in their CIGAR, scored by
// check_single, and samtools calmd agrees with every NM and MD.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>

#include "cli/text.hpp"
#include "support/cli.hpp"

namespace {

using testing_support::lines_of;
using testing_support::read_file;
using testing_support::read_gzip_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::map<std::string, double> percentages(const std::string& summary) {
  std::map<std::string, double> pct;
  for (const std::string& line : lines_of(summary)) {
    const size_t colon = line.find(':'), open = line.find('(');
    if (colon != std::string::npos && open != std::string::npos)
      pct[line.substr(0, colon)] = std::atof(line.c_str() + open + 1);
  }
  return pct;
}

TEST(AlignGapped, PlacesGapReadsWithTheirGapsAndConsistentTags) {
  scratch_dir dir;
  write_file(dir.file("lambda.fa"), read_gzip_file(testing_support::source_path("data/lambda_phage.fa.gz")));
  ASSERT_EQ(run_cli({"index", dir.file("lambda.fa"), "20", dir.file("lambda.pidx")}).status, 0);
  const bool have_samtools = shell("command -v samtools >/dev/null 2>&1") == 0;
  if (have_samtools) {
    ASSERT_EQ(shell("samtools faidx " + dir.file("lambda.fa")), 0);
  }
  // One deletion of 5, two insertions of 3: 400 reads each, 1 % substitutions.
  for (const auto& [gaps, len] : {std::pair{"1", "5"}, std::pair{"2", "-3"}}) {
    SCOPED_TRACE(std::string(gaps) + " gaps of " + len);
    const auto reads = run_cli({"gap_reads", dir.file("lambda.fa"), "100", "400", "1", gaps, len});
    ASSERT_EQ(reads.status, 0) << reads.err;
    write_file(dir.file("gap.fq"), reads.out);
    const auto run = run_cli({"align", dir.file("lambda.pidx"), "-1", dir.file("gap.fq")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Number of NW and SW"), std::string::npos);
    EXPECT_EQ(run.err.find("Number of NW and SW   0\n"), std::string::npos) << run.err;
    write_file(dir.file("gap.sam"), run.out);

    int mapped = 0, gapped = 0;
    for (const std::string& line : lines_of(run.out)) {
      if (line.empty() || line[0] == '@') continue;
      const auto f = split(line, '\t');
      if (std::stoi(f[1]) & 4) continue;
      ++mapped;
      gapped += f[5].find_first_of("ID") != std::string::npos;
    }
    EXPECT_GE(mapped, 360);
    // A gap a few bases from a read end is cheaper as mismatches: most, not all, carry it.
    EXPECT_GE(gapped * 5, mapped * 4);

    const auto check = run_cli({"check_single", dir.file("gap.sam"), "20", "400", "20", dir.file("gap")});
    ASSERT_EQ(check.status, 0) << check.err;
    EXPECT_GE(percentages(check.out)["Total unique correct"], 97.0) << check.out;

    if (!have_samtools) continue;
    // calmd writes a line on standard error for every NM or MD it disagrees with.
    const std::string d = dir.path() + "/";
    EXPECT_EQ(shell("samtools calmd " + d + "gap.sam " + d + "lambda.fa >" + d + "calmd.sam 2>" + d + "calmd.err"),
              0);
    EXPECT_EQ(read_file(d + "calmd.err"), "");
  }
}

}  // namespace
