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
