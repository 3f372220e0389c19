/*
 * Checks that position lists survive being turned into runs, written as bytes and read back, and
 * that damaged bytes are refused with a reason. Small lists go through the writer and are compared
 * with hand-written (index, value) pairs before the reader gets the same bytes. Lists too long to
 * hold element by element are built directly as bytes instead. The last tests work on a whole map,
 * a count followed by a name and a list for each chromosome, which they read back intact, cut
 * short at every length, or damage one field at a time.
 */
#include "tools/position_map.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <utility>

namespace {

using pair_list = std::vector<std::pair<uint32_t, uint32_t>>;

// Returns the bytes of one list: its length in 8 bytes, then 8 bytes per pair.
std::string encode(const position_list_t& v) {
  std::ostringstream out;
  write_position_runs(out, position_runs_t(v));
  return out.str();
}

// The (index, value) pairs behind the list length of one encoded list.
pair_list pairs_of(const std::string& bytes) {
  // Decodes the bytes without using the reader under test, so an error shared by writer and reader
  // would still show.
  pair_list pairs;
  // Starts behind the 8-byte length. {2, 3, 4, 5, 6} takes 24 bytes, so pairs are read at offsets
  // 8 and 16.
  for (size_t at = 8; at + 8 <= bytes.size(); at += 8) {
    uint32_t index, value;
    // memcpy is used because the text buffer is not known to be aligned for 32-bit reads.
    std::memcpy(&index, bytes.data() + at, 4);
    std::memcpy(&value, bytes.data() + at + 4, 4);
    pairs.emplace_back(index, value);
  }
  return pairs;
}

// count consecutive values from first_value: a stretch of bases that were shifted alike.
void append_run(position_list_t& v, uint32_t first_value, size_t count) {
  // For example first_value 11 and count 3 append 11, 12, 13.
  for (size_t k = 0; k < count; ++k) v.push_back(first_value + static_cast<uint32_t>(k));
}

// A list and the pairs expected for it. Pair indexes count from 1; a run gives its first and last
// element, and a run of one element gives a single pair.
struct run_case {
  const char* what;
  position_list_t v;
  pair_list pairs;
};

std::vector<run_case> run_cases() {
  std::vector<run_case> cases;
  cases.push_back({"one unmutated base", {2}, {{1, 2}}});
  cases.push_back({"unmutated chromosome", {2, 3, 4, 5, 6}, {{1, 2}, {5, 6}}});
  cases.push_back({"empty chromosome", {}, {}});
  {
    // A deletion of 3 bases at position 10: bases 10..12 become three single runs of 0.
    position_list_t v;
    // Values 2 to 10 fill indexes 1 to 9, so the first run ends in the pair (9, 10).
    append_run(v, 2, 9);
    v.insert(v.end(), {0, 0, 0});
    append_run(v, 11, 3);
    cases.push_back({"deletion of 3 at 10", v, {{1, 2}, {9, 10}, {10, 0}, {11, 0}, {12, 0}, {13, 11}, {15, 13}}});
  }
  {
    // An insertion of 2 bases after position 5: v[5] = 8 and v[6] = 9 continue one run.
    position_list_t v;
    append_run(v, 2, 4);
    // The step from 5 to 8 at index 5 ends the first run, though the indexes go on without a gap.
    append_run(v, 8, 4);
    cases.push_back({"insertion of 2 after 5", v, {{1, 2}, {4, 5}, {5, 8}, {8, 11}}});
  }
  cases.push_back({"every base deleted", {0, 0, 0}, {{1, 0}, {2, 0}, {3, 0}}});
  cases.push_back({"deleted first base", {0, 2, 3}, {{1, 0}, {2, 2}, {3, 3}}});
  // In 32-bit arithmetic 0xFFFFFFFF + 1 is 0, so a plain "previous value plus one" test would join
  // the last two elements. The expected pairs keep them apart.
  cases.push_back({"largest value does not run into 0",
                   {0xFFFFFFFEu, 0xFFFFFFFFu, 0},
                   {{1, 0xFFFFFFFEu}, {2, 0xFFFFFFFFu}, {3, 0}}});
  return cases;
}

TEST(PositionMap, RunFormPairsAndRoundTrip) {
  for (const auto& c : run_cases()) {
    const std::string bytes = encode(c.v);
    uint64_t n = 0;
    // The next line copies 8 bytes, so a shorter result must stop the test here.
    ASSERT_GE(bytes.size(), 8u) << c.what;
    std::memcpy(&n, bytes.data(), 8);
    EXPECT_EQ(n, c.v.size()) << c.what;
    EXPECT_EQ(pairs_of(bytes), c.pairs) << c.what;

    std::istringstream in(bytes);
    position_runs_t back;
    std::string error;
    ASSERT_TRUE(read_position_runs(in, back, error)) << c.what << ": " << error;
    // The sizes must match before the loop indexes both lists.
    ASSERT_EQ(back.size(), c.v.size()) << c.what;
    for (size_t i = 0; i < c.v.size(); ++i) EXPECT_EQ(back[i], c.v[i]) << c.what << " at " << i;
    EXPECT_EQ(back, position_runs_t(c.v)) << c.what;
  }
}

// A few bytes may describe billions of positions: they are kept as runs,
// answered by lookup, and written back as the same pairs.
TEST(PositionMap, HugeRunsStayInRunForm) {
  // The lists are given as pairs and a length, never element by element: 2^32 - 1 values of 4
  // bytes would take about 16 GB.
  struct huge_case {
    const char* what;
    pair_list pairs;
    uint64_t n;
    std::vector<std::pair<uint64_t, uint32_t>> lookups;  // 0-based index, value
  };
  // Lookups count from 0 while pairs count from 1, so index 99999999 asks for the pair (100000000,
  // 100000001). In the last run the value at 400000000 is 5 + (400000000 - 100000002) = 300000003.
  const std::vector<huge_case> cases = {
      {"one run of 2^32 - 1", {{1, 1}, {0xFFFFFFFFu, 0xFFFFFFFFu}}, 0xFFFFFFFFu,
       {{0, 1}, {1, 2}, {0x7FFFFFFFu, 0x80000000u}, {0xFFFFFFFEu, 0xFFFFFFFFu}}},
      {"a deletion between two long runs", {{1, 2}, {100000000, 100000001}, {100000001, 0}, {100000002, 5},
                                              {400000000, 300000003}},
       400000000, {{99999999, 100000001}, {100000000, 0}, {100000001, 5}, {399999999, 300000003}}},
  };
  for (const auto& c : cases) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &c.n, 8);
    for (const auto& [index, value] : c.pairs) {
      bytes.append(reinterpret_cast<const char*>(&index), 4);
      bytes.append(reinterpret_cast<const char*>(&value), 4);
    }
    std::istringstream in(bytes);
    position_runs_t v;
    std::string error;
    ASSERT_TRUE(read_position_runs(in, v, error)) << c.what << ": " << error;
    EXPECT_EQ(v.size(), c.n) << c.what;
    // Bounds the memory used: the reader may not keep more runs than the pairs it was given.
    EXPECT_LE(v.run_count(), c.pairs.size()) << c.what;
    for (const auto& [i, value] : c.lookups) EXPECT_EQ(v[i], value) << c.what << " at " << i;
    std::ostringstream out;
    write_position_runs(out, v);
    EXPECT_EQ(out.str(), bytes) << c.what;
  }
}

// Runs split differently in two files describe the same list.
TEST(PositionMap, SplitRunsCompareEqualToWholeOnes) {
  position_runs_t split;
  split.append_run(2, 3);
  split.append_run(5, 2);
  split.append_run(0, 1);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(split, (position_runs_t{2, 3, 4, 5, 6, 0}));
  // 2, 3, 4 and 5, 6 were appended separately but continue each other, so they count as one run;
  // the 0 is the second.
  EXPECT_EQ(split.run_count(), 2u);
  EXPECT_NE(split, (position_runs_t{2, 3, 4, 5, 6, 1}));
}

// A valid map that the damage tests start from. The calls follow the file's order: the count
// first, then name and list for each chromosome.
std::string two_chromosome_map() {
  std::ostringstream out;
  write_map_count(out, 2);
  write_map_name(out, "chrA");
  write_position_runs(out, position_runs_t{2, 3, 0, 0, 4, 5, 9, 10});
  write_map_name(out, "chrB");
  write_position_runs(out, position_runs_t{2, 3, 4});
  return out.str();
}

TEST(PositionMap, WholeMapReadsBack) {
  std::istringstream in(two_chromosome_map());
  position_map_t map;
  std::string error;
  ASSERT_TRUE(read_position_map(in, map, error)) << error;
  EXPECT_EQ(map, (position_map_t{{"chrA", {2, 3, 0, 0, 4, 5, 9, 10}}, {"chrB", {2, 3, 4}}}));
}

TEST(PositionMap, EveryTruncationIsReportedNotCrashed) {
  const std::string whole = two_chromosome_map();
  // Starts at 0, an empty stream, and stops one byte short of the whole, which would be valid.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::istringstream in(whole.substr(0, cut));
    position_map_t map;
    std::string error;
    EXPECT_FALSE(read_position_map(in, map, error)) << "cut at " << cut;
    EXPECT_FALSE(error.empty()) << "cut at " << cut;
  }
}

TEST(PositionMap, DamagedFieldsAreReported) {
  const std::string whole = two_chromosome_map();
  // Overwrites 8 bytes in a copy, so each case carries one damaged field only.
  auto with_u64 = [&](size_t at, uint64_t value) {
    std::string bytes = whole;
    std::memcpy(bytes.data() + at, &value, 8);
    return bytes;
  };
  auto with_u32 = [&](size_t at, uint32_t value) {
    std::string bytes = whole;
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  // Layout: count @0, name length @8, "chrA" @16, n @20, pairs from @28.
  struct damage_case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  // The list of chrA has 8 elements and no two-step shortcut, so it is written as 8 pairs. Offset
  // 28 + 8 is the second pair, whose index 2 becomes 1 and no longer exceeds the one before; 28 +
  // 8 * 5 is the sixth, whose 99 is past the length 8.
  const std::vector<damage_case> cases = {
      {"huge chromosome count", with_u64(0, uint64_t{1} << 60), "does not fit"},
      {"huge name length", with_u64(8, uint64_t{1} << 62), "does not fit"},
      {"list longer than 32-bit indexes", with_u64(20, uint64_t{1} << 40), "out of range"},
      {"pair index going backwards", with_u32(28 + 8, 1), "breaks the run form"},
      {"pair index past the list", with_u32(28 + 8 * 5, 99), "breaks the run form"},
      {"bytes after the last chromosome", whole + "x", "after the last chromosome"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.bytes);
    position_map_t map;
    std::string error;
    EXPECT_FALSE(read_position_map(in, map, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }

  // Every field here is well formed; only the repeated name makes the map invalid.
  std::ostringstream twice;
  write_map_count(twice, 2);
  for (int i = 0; i < 2; ++i) {
    write_map_name(twice, "chrA");
    write_position_runs(twice, position_runs_t{2});
  }
  std::istringstream in(twice.str());
  position_map_t map;
  std::string error;
  EXPECT_FALSE(read_position_map(in, map, error));
  EXPECT_NE(error.find("appears twice"), std::string::npos) << error;
}

}  // namespace
