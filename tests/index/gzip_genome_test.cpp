#include <gtest/gtest.h>

#include <filesystem>

#include "support/cli.hpp"

namespace {

using testing_support::run_cli;
using testing_support::scratch_dir;

// A compressed reference would be parsed as binary text and give an empty
// index with status 0; it is refused instead, and nothing is written.
TEST(GzipGenome, IsRefusedByTheCommandsThatReadAReference) {
  scratch_dir dir;
  testing_support::write_gzip_file(dir.file("g.fa.gz"), ">chr1\nACGTACGTACGTACGTACGTACGTTTGACCA\n");
  struct refusal {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<refusal> cases = {
      {{"index", dir.file("g.fa.gz"), "10", dir.file("g.pidx")}, 1,
       "Could not open genome file: " + dir.file("g.fa.gz") + " (gzip-compressed: the genome must be plain FASTA)"},
      {{"random_genome", dir.file("g.fa.gz"), "1", "0", "1", dir.file("mut")}, 3,
       "ERROR: Cannot open genome file, " + dir.file("g.fa.gz") + " (gzip-compressed: the genome must be plain FASTA)"},
  };
  for (const auto& c : cases) {
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("g.pidx")));
}

}  // namespace
