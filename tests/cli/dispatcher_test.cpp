#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/cli.hpp"

using testing_support::lines_of;
using testing_support::run_cli;

namespace {

const char* const BANNER_FIRST = "**dunmere-basic";

TEST(Dispatcher, NoArgumentsPrintsBannerThenUsageAndExits2) {
  auto r = run_cli({});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  auto lines = lines_of(r.err);
  ASSERT_GE(lines.size(), 30u);
  EXPECT_EQ(lines[0], BANNER_FIRST);
  EXPECT_EQ(lines[1], "Version: 0.5-r123");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "Usage: dunmere-basic <option>");
  EXPECT_EQ(lines[6], "Options:");
  EXPECT_EQ(lines.back(), "  sample_reads   -- Randomly select some reads from a FASTQ file");
  EXPECT_EQ(lines.size(), 5u + 25u);
}

TEST(Dispatcher, UnknownOrWrongCaseCommandsGiveUsage) {
  for (const char* name : {"Align", "INDEX", "foo", "", "align "}) {
    auto r = run_cli({name});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_NE(r.err.find("Usage: dunmere-basic <option>"), std::string::npos) << name;
  }
}

}  // namespace

namespace {

TEST(Dispatcher, CommandStatusIsTheExitStatusAndArgumentsPassThrough) {
  // Unlisted commands are still dispatched; their own usage gives status 3.
  for (const char* name : {"check_idx", "index_depth", "index", "all_sw"}) {
    auto r = testing_support::run_cli({name});
    EXPECT_EQ(r.status, 3) << name;
    EXPECT_EQ(r.err.find("Usage: dunmere-basic <option>"), std::string::npos) << name;
  }
  // Arguments reach the command untouched, including ones that look like options.
  auto r = testing_support::run_cli({"check_idx", "-ACGTACGTACG", "10"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testing_support::lines_of(r.out).size(), 6u);  // three windows per strand
  EXPECT_EQ(r.out.substr(0, 14), "[0]-ACGTACGTA|");
}

}  // namespace

namespace {

const char* const ALL_COMMANDS[] = {
    "gap_reads",    "pair_reads", "single_reads", "random_genome", "check_single", "check_pair",
    "check_edits",  "raw2fasta",  "affine_nw",    "all_sw",        "index",        "align",
    "check_idx",    "subseq",     "qual_convert", "fastq_trim",    "merge_sam",    "sample_reads",
    "fastq_filter", "fq_len_filter", "fastq_stats", "index_depth"};

// The banner is the first five lines of standard error on every run.
std::string after_banner(const std::string& err) {
  size_t at = 0;
  for (int line = 0; line < 5 && at != std::string::npos; ++line) at = err.find('\n', at) + 1;
  return at == std::string::npos ? "" : err.substr(at);
}

TEST(Dispatcher, HelpAndVersionAskedForGoToStandardOutputWithStatus0) {
  const auto general = run_cli({});
  struct asked {
    std::vector<std::string> args;
    std::string out;  // expected standard output
  };
  const std::vector<asked> cases = {
      {{"--help"}, after_banner(general.err)},
      {{"-h"}, after_banner(general.err)},
      {{"--version"}, "Version: 0.5-r123\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(lines_of(r.err).size(), 5u) << c.args[0] << ": only the banner on standard error";
  }
  // A version line that tools can read is the banner's own.
  EXPECT_EQ(lines_of(general.err)[1] + "\n", cases[2].out);
}

TEST(Dispatcher, EveryCommandAnswersHelpWithTheUsageItGivesOnAMistake) {
  for (const char* name : ALL_COMMANDS) {
    const auto mistake = run_cli({name});  // no arguments: every command's usage, status 3
    ASSERT_EQ(mistake.status, 3) << name;
    ASSERT_EQ(mistake.out, "") << name;
    const std::string usage = after_banner(mistake.err);
    ASSERT_EQ(usage.rfind(std::string("Usage: dunmere-basic ") + name, 0), 0u) << name << ":\n" << usage;

    const auto help = run_cli({name, "--help"});
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_EQ(help.out, usage) << name;
    EXPECT_EQ(after_banner(help.err), "") << name;
    // Whatever follows, the first --help wins: nothing is run.
    const auto more = run_cli({name, "--help", "x", "y", "z"});
    EXPECT_EQ(more.status, 0) << name;
    EXPECT_EQ(more.out, usage) << name;
  }
}

TEST(Dispatcher, HelpIsOnlyTheFirstArgumentAndNotACommand) {
  // A file of that name is reached by its path.
  auto r = run_cli({"raw2fasta", "./--help"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(after_banner(r.err), "ERROR: Cannot open RAW file, ./--help\n");
  // The mistakes keep their specified texts and statuses.
  for (const char* name : {"help", "-help", "--HELP", "version"}) {
    r = run_cli({name});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.out, "") << name;
  }
  // Later on the line it is an ordinary argument.
  r = run_cli({"align", "ref.pidx", "--help"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Option doesn't exist: help"), std::string::npos) << r.err;
}

TEST(Dispatcher, HelpThatCannotBeWrittenFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const int status = std::system((std::string(DUNMERE_BIN) + " align --help >/dev/full 2>/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
