// The reads and SAM text the tools write, fed to the peers' own parsers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tools/tool_fixtures.hpp"

namespace {

using testing_support::read_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;
using namespace tool_fixtures;

// The name is pasted into a shell line, so it must be a plain command name. command -v exits with
// 0 when the shell finds it, which lets a test skip instead of fail on a machine without the tool.
bool installed(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard error goes to err_path.
int shell(const std::string& command, const std::string& err_path) {
  // The redirection empties err_path on each call, so the file holds the messages of the latest
  // command.
  const int status = std::system((command + " 2>" + err_path).c_str());
  // A process ended by a signal has no exit code; 128 keeps it from passing as 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Each simulator writes 300 reads or pairs, the number that the samtools counts below expect;
// change them together.
struct simulated_reads {
  scratch_dir dir;
  simulated_reads() {
    write_file(dir.file("g.fa"), fasta({{"chr1", random_dna(3000, 21)}, {"chr2", random_dna(2000, 22)}}));
    auto save = [&](const std::vector<std::string>& args, const std::string& file) {
      auto r = run_cli(args);
      EXPECT_EQ(r.status, 0) << r.err;
      write_file(dir.file(file), r.out);
    };
    save({"single_reads", dir.file("g.fa"), "100", "300", "2", "10"}, "single.fq");
    save({"single_reads", "-i", dir.file("g.fa"), "60", "300", "1", "0"}, "ion.fq");
    save({"gap_reads", dir.file("g.fa"), "80", "300", "1", "2", "-3"}, "gap.fq");
    // Trims single.fq, so it has to follow the call that saved that file.
    save({"fastq_trim", "1", "30", dir.file("single.fq")}, "trimmed.fq");
    auto r = run_cli({"pair_reads", dir.file("g.fa"), "100", "75", "300", "1", "300", "30", "5", dir.file("pair")});
    EXPECT_EQ(r.status, 0) << r.err;
  }
};

TEST(RealClients, SamtoolsImportsTheSimulatedReads) {
  if (!installed("samtools")) GTEST_SKIP() << "samtools is not installed";
  simulated_reads s;
  const std::string err = s.dir.file("err");
  for (const std::string file : {"single.fq", "ion.fq", "gap.fq", "trimmed.fq"}) {
    EXPECT_EQ(shell("samtools import -0 " + s.dir.file(file) + " -o " + s.dir.file("out.sam"), err), 0) << file;
    // Standard error must be empty as well, so a warning from the parser fails the test even when
    // it exits with 0.
    EXPECT_EQ(read_file(err), "") << file;
    EXPECT_EQ(shell("samtools view -c " + s.dir.file("out.sam") + " > " + s.dir.file("count"), err), 0);
    EXPECT_EQ(read_file(s.dir.file("count")), "300\n") << file;
  }
  EXPECT_EQ(shell("samtools import -1 " + s.dir.file("pair_1.fq") + " -2 " + s.dir.file("pair_2.fq") + " -o " +
                      s.dir.file("pair.sam"),
                  err),
            0);
  EXPECT_EQ(read_file(err), "");
  // Flag 1 marks paired reads: 300 pairs give 600 records, and a mate imported as a single read
  // would be missing from the count.
  EXPECT_EQ(shell("samtools view -c -f 1 " + s.dir.file("pair.sam") + " > " + s.dir.file("count"), err), 0);
  EXPECT_EQ(read_file(s.dir.file("count")), "600\n");
}

TEST(RealClients, SeqtkReadsTheSimulatedReadsUnchanged) {
  if (!installed("seqtk")) GTEST_SKIP() << "seqtk is not installed";
  simulated_reads s;
  for (const std::string file : {"single.fq", "gap.fq", "pair_1.fq", "pair_2.fq"}) {
    EXPECT_EQ(shell("seqtk seq " + s.dir.file(file) + " > " + s.dir.file("copy.fq"), s.dir.file("err")), 0);
    EXPECT_EQ(read_file(s.dir.file("err")), "");
    // seqtk writes the records anew, so equal bytes mean that it read names, bases and qualities
    // just as the simulator wrote them.
    EXPECT_EQ(read_file(s.dir.file("copy.fq")), read_file(s.dir.file(file))) << file;
  }
}

TEST(RealClients, MergedSamPassesSamtoolsQuickcheck) {
  if (!installed("samtools")) GTEST_SKIP() << "samtools is not installed";
  scratch_dir dir;
  const std::string header = "@HD\tVN:1.6\tSO:unsorted\n@SQ\tSN:chr1\tLN:1000\n";
  write_file(dir.file("a.sam"), header + "@PG\tID:first\tPN:first\nr1\t0\tchr1\t10\t60\t4M\t*\t0\t0\tACGT\tIIII\n");
  // The merge drops this @PG line, while r2 still finds chr1 in the header from a.sam. 2M1I1M uses
  // 2 + 1 + 1 = 4 read bases, as many as ACGT has; samtools rejects a record where the two differ.
  write_file(dir.file("b.sam"), header + "@PG\tID:second\tPN:second\nr2\t16\tchr1\t20\t37\t2M1I1M\t*\t0\t0\tACGT\tIIII\n");
  auto r = run_cli({"merge_sam", dir.file("a.sam"), dir.file("b.sam")});
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(dir.file("m.sam"), r.out);
  EXPECT_EQ(shell("samtools quickcheck -v " + dir.file("m.sam"), dir.file("err")), 0) << read_file(dir.file("err"));
  // quickcheck does not parse the records, so counting them makes samtools read both lines.
  EXPECT_EQ(shell("samtools view -c " + dir.file("m.sam") + " > " + dir.file("count"), dir.file("err")), 0);
  EXPECT_EQ(read_file(dir.file("count")), "2\n");
  EXPECT_EQ(read_file(dir.file("err")), "");
}

}  // namespace
