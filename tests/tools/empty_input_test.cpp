// An empty read file is a valid input with no records (a sample can be empty
// after filtering): the tools write empty outputs and succeed, whatever form
// the emptiness comes in.
#include <gtest/gtest.h>

#include <filesystem>

#include "tools/tool_fixtures.hpp"

namespace {

using testing_support::lines_of;
using testing_support::read_file;
using testing_support::run_cli;
using testing_support::scratch_dir;
using testing_support::write_file;
using namespace tool_fixtures;

TEST(EmptyInput, ToolsWriteEmptyOutputsAndSucceed) {
  scratch_dir dir;
  write_file(dir.file("empty.fq"), "");
  testing_support::write_gzip_file(dir.file("empty.fq.gz"), "");
  const std::string sam = "@HD\tVN:1.6\n@SQ\tSN:c\tLN:50\nr\t4\t*\t0\t0\t*\t*\t0\t0\tAC\tII\n";
  write_file(dir.file("a.sam"), sam);
  const std::string F = "{}";  // the empty input
  const std::string o = dir.file("out");
  struct empty_case {
    std::vector<std::string> args;
    std::string out;                 // standard output
    std::vector<std::string> files;  // outputs that must exist, empty
  };
  const std::vector<empty_case> cases = {
      {{"qual_convert", "S", "I", F}, "", {}},
      {{"qual_convert", "X", "S", F}, "", {}},
      {{"fastq_trim", "0", "20", F}, "", {}},
      {{"fastq_filter", "20", "50", o, F}, "", {".fq", "_reject.fq"}},
      {{"fastq_filter", "20", "50", o, F, F}, "", {"_1.fq", "_2.fq", "_reject_1.fq", "_reject_2.fq"}},
      {{"fq_len_filter", "10", o, F}, "", {".fq", "_reject.fq"}},
      {{"fq_len_filter", "10", o, F, F}, "", {"_1.fq", "_2.fq", "_reject_1.fq", "_reject_2.fq"}},
      {{"fastq_stats", F}, "", {}},
      {{"raw2fasta", F}, "", {}},
      {{"merge_sam", F, F}, "", {}},
      {{"merge_sam", dir.file("a.sam"), F}, sam, {}},
      {{"merge_sam", F, dir.file("a.sam")}, "r\t4\t*\t0\t0\t*\t*\t0\t0\tAC\tII\n", {}},
  };
  // The same emptiness as a file, as gzip and as standard input (where one
  // input at a time can be).
  for (const std::string form : {"empty.fq", "empty.fq.gz", "-"}) {
    for (const empty_case& c : cases) {
      std::vector<std::string> args = c.args;
      int inputs = 0;
      for (auto& a : args)
        if (a == F) a = form == "-" ? (inputs++ == 0 ? "-" : dir.file("empty.fq")) : dir.file(form);
      for (const auto& suffix : c.files) std::filesystem::remove(o + suffix);
      const auto r = run_cli(args, "");
      std::string what = form + ":";
      for (const auto& a : c.args) what += " " + a;
      EXPECT_EQ(r.status, 0) << what << "\n" << message_of(r);
      EXPECT_EQ(r.out, c.out) << what;
      for (const auto& line : lines_of(message_of(r)))
        EXPECT_EQ(line.find("rror"), std::string::npos) << what << ": " << line;
      for (const auto& suffix : c.files) {
        EXPECT_TRUE(std::filesystem::exists(o + suffix)) << what << ": " << suffix;
        EXPECT_EQ(read_file(o + suffix), "") << what << ": " << suffix;
      }
    }
  }
}

}  // namespace
