#include <gtest/gtest.h>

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
