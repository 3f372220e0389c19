// Whether a build's memory fits: each limit refuses with its own reason, a
// build that fits every limit is let through, and sizes read as in the
// program's other messages.
#include "index/memory_need.hpp"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t GB = 1000000000;

TEST(MemoryNeed, EachLimitRefusesWhatGoesPastIt) {
  // The limits are filled by position: physical memory, address space, control group, then
  // resident and mapped bytes in use, and last the available memory. Cases that leave out the
  // sixth value expect no refusal on its account.
  struct refusal_case {
    const char* what;
    memory_limits limits;
    uint64_t additional;
    std::string reason;  // "" fits
  };
  const uint64_t none = UINT64_MAX;
  // Physical and control group limits are tested against resident plus additional bytes, the
  // address space against mapped plus additional. So 13 + 2 GB fits in 16 but 15 + 2 does not, and
  // 4 + 6 GB exactly fills a limit of 10 and still passes. The case near UINT64_MAX would wrap to
  // a small sum if simply added, and must still be refused.
  const std::vector<refusal_case> cases = {
      {"no limits at all", {none, none, none, 0, 0}, 100 * GB, ""},
      {"fits physical memory", {16 * GB, none, none, 2 * GB, 3 * GB}, 13 * GB, ""},
      {"past physical memory", {16 * GB, none, none, 2 * GB, 3 * GB}, 15 * GB,
       "more than the 16.0 GB of physical memory"},
      {"resident already past", {1 * GB, none, none, 2 * GB, 3 * GB}, 1, "more than the 1.0 GB of physical memory"},
      {"address space counts what is mapped", {64 * GB, 10 * GB, none, 1 * GB, 6 * GB}, 5 * GB,
       "more than the address space limit (ulimit -v) of 10.0 GB allows beside the 6.0 GB in use"},
      {"address space fits", {64 * GB, 10 * GB, none, 1 * GB, 6 * GB}, 4 * GB, ""},
      {"control group", {64 * GB, none, 8 * GB, 1 * GB, 2 * GB}, 7500000000,
       "more than the memory limit of 8.0 GB of its control group"},
      {"additional near the top of the range", {64 * GB, none, none, 1 * GB, 2 * GB}, UINT64_MAX - 5,
       "more than the 64.0 GB of physical memory"},
      {"others hold most of the memory", {32 * GB, none, none, 1 * GB, 2 * GB, 10 * GB}, 12 * GB,
       "more than the 10.0 GB of memory available now (of 32.0 GB physical)"},
      {"fits what is available", {32 * GB, none, none, 1 * GB, 2 * GB, 10 * GB}, 9 * GB, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(memory_refusal(c.additional, c.limits), c.reason) << c.what;
}

TEST(MemoryNeed, BytesReadInPowersOfAThousand) {
  // Values are rounded to one decimal, except plain bytes, which have none. TB is the largest
  // unit, so the greatest 64-bit value keeps a long number in front of it.
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0 B"},          {999, "999 B"},           {1536, "1.5 kB"},
      {16 * GB, "16.0 GB"}, {12345678901234, "12.3 TB"}, {UINT64_MAX, "18446744.1 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_bytes(bytes), text) << bytes;
}

// The figures come from the machine running the test, so only relations that hold on any host are
// checked.
TEST(MemoryNeed, ThisMachineHasSomePhysicalMemory) {
  const memory_limits limits = usable_memory();
  EXPECT_NE(limits.physical, UINT64_MAX);
  EXPECT_GT(limits.resident, 0u);
  EXPECT_GE(limits.mapped, limits.resident);
  EXPECT_LE(limits.available, limits.physical);
}

}  // namespace
