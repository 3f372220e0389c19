/*
 * Checks how an alignment path, stored last column first with one code per column, becomes a CIGAR
 * string plus mismatch and gap counts. The global form drops deletions at both ends, may fold
 * short ends into a neighbouring insertion, and adjusts the start position to match. The local
 * form folds nothing and instead pads the path with soft clips up to the read length. Both answer
 * a bad code with an empty string and a line on stderr.
 */
#include "align/kernels/cigar.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// A path in alignment order from run-length text such as "3M1I96M", where M is
// a match, X a mismatch, I and D gaps; the path itself is stored backwards.
std::string path_of(const std::string& runs) {
  std::string forward;
  int count = 0;
  for (char c : runs) {
    if (c >= '0' && c <= '9') {
      count = count * 10 + (c - '0');
      continue;
    }
    const char code = c == 'M' ? 0 : c == 'I' ? 1 : c == 'D' ? 2 : 3;
    forward.append(static_cast<size_t>(count), code);
    count = 0;
  }
  return std::string(forward.rbegin(), forward.rend());
}

// The four counts are mismatches, gap opens, gap extensions and end_run, the shorter of the two
// outer aligned runs as they were before folding; an insertion at either end makes it 0.
struct global_case {
  const char* name;
  std::string runs;  // path in alignment order
  int end_pen_len;
  std::string cigar;
  unsigned pos_moved;
  mm_gap_t counts;
};

TEST(Path2Cigar, GlobalPathsWithEndMerging) {
  // With a limit of 5, an end run of 3 beside an insertion folds, one of 8 folds only with three
  // mismatches, and one of 12 stays. Folding 3M1I gives 4I: still one open, now three extensions,
  // and the start moves 3 because those bases no longer use the reference. At the read's last end
  // the start does not move.
  const global_case cases[] = {
      {"free reference both sides", "10D100M10D", 5, "100M", 10, {0, 0, 0, 100}},
      {"short first run folds into insertion", "3M1I96M", 5, "4I96M", 3, {0, 1, 3, 3}},
      {"mismatch in folded run is given back", "1M1X1M1I96M", 5, "4I96M", 3, {0, 1, 3, 3}},
      {"short last run folds into insertion", "96M2I2M", 5, "96M4I", 0, {0, 1, 3, 2}},
      {"deletion next to short end stays", "3M1D96M", 5, "3M1D96M", 0, {0, 1, 0, 3}},
      {"long end with three mismatches folds", "2M1X1M1X1M1X1M1I91M", 5, "9I91M", 8, {0, 1, 8, 8}},
      {"long end with two mismatches stays", "2M1X1M1X3M1I91M", 5, "8M1I91M", 0, {2, 1, 0, 8}},
      {"end longer than twice the limit stays", "4M1X1M1X1M1X3M1I87M", 5, "12M1I87M", 0, {3, 1, 0, 12}},
      {"mid-read deletion behind free reference", "7D60M2D40M13D", 5, "60M2D40M", 7, {0, 1, 1, 40}},
      {"mismatches counted", "20M1X79M", 5, "100M", 0, {1, 0, 0, 100}},
      {"path opening with an insertion", "2I98M", 5, "2I98M", 0, {0, 1, 1, 0}},
      {"path ending with an insertion", "98M2I", 5, "98M2I", 0, {0, 1, 1, 0}},
      {"end_pen_len 0 folds nothing", "3M1I96M", 0, "3M1I96M", 0, {0, 1, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned pos = 1000;
    // Nonzero starting values show that the counts are overwritten, not added to.
    mm_gap_t counts{9, 9, 9, 9};
    EXPECT_EQ(path2cigar(path_of(c.runs), pos, -1, counts, c.end_pen_len, false), c.cigar);
    EXPECT_EQ(pos, 1000 + c.pos_moved);
    EXPECT_EQ(counts.mismatches, c.counts.mismatches);
    EXPECT_EQ(counts.gap_opens, c.counts.gap_opens);
    EXPECT_EQ(counts.gap_exts, c.counts.gap_exts);
    EXPECT_EQ(counts.end_run, c.counts.end_run);
  }
}

TEST(Path2Cigar, EmptyPathAndExtendedAlphabet) {
  unsigned pos = 5;
  mm_gap_t counts{1, 1, 1, 1};
  EXPECT_EQ(path2cigar("", pos, -1, counts, 5, false), "0M");
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(counts.mismatches + counts.gap_opens + counts.gap_exts + counts.end_run, 0);
  EXPECT_EQ(path2cigar(path_of("2D10M1X10M2D"), pos, -1, counts, 5, true), "10=1X10=");
  EXPECT_EQ(pos, 7u);
  EXPECT_EQ(counts.mismatches, 1);
  // end_run spans the mismatch, 10 + 1 + 10, although the extended alphabet writes three separate
  // runs.
  EXPECT_EQ(counts.end_run, 21);
}

// An offset of 0 or more replaces the usual shift for leading deletions: the 2D is dropped from
// the CIGAR without moving the start, and only the later 1D takes it from 100 to 99. An insertion
// moves it the other way, once its column (the third here) lies within the offset. The limit of 0
// keeps the 2M from folding.
TEST(Path2Cigar, OffsetCountsGapsNearTheStartInstead) {
  unsigned pos = 100;
  mm_gap_t counts;
  // Leading deletions stay; within the first 6 columns a deletion moves the start back.
  EXPECT_EQ(path2cigar(path_of("2D2M1D20M"), pos, 6, counts, 0, false), "2M1D20M");
  EXPECT_EQ(pos, 99u);
  pos = 100;
  EXPECT_EQ(path2cigar(path_of("2M1I20M"), pos, 2, counts, 0, false), "2M1I20M");
  EXPECT_EQ(pos, 100u);
  EXPECT_EQ(path2cigar(path_of("2M1I20M"), pos, 3, counts, 0, false), "2M1I20M");
  EXPECT_EQ(pos, 101u);
}

TEST(Path2Cigar, BadCodeGivesEmptyCigarAndMessage) {
  std::string path = path_of("10M");
  // The message prints the codes in stored order, so the 5 shows at index 4. The empty result
  // stays distinct from the "0M" of an empty path.
  path[4] = 5;
  unsigned pos = 1;
  mm_gap_t counts;
  testing::internal::CaptureStderr();
  EXPECT_EQ(path2cigar(path, pos, -1, counts, 5, false), "");
  EXPECT_EQ(path2cigar_local(path, 0, 10, counts, false), "");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Bad Path\n0000500000\nBad Path\n0000500000\n");
}

TEST(Path2CigarLocal, SoftClipsAroundTheLocalPath) {
  struct local_case {
    std::string runs;
    int clip_start, read_len;
    bool extended;
    std::string cigar;
    int mismatches, gap_opens, gap_exts;
  } cases[] = {
      {"90M", 4, 100, false, "4S90M6S", 0, 0, 0},
      {"90M", 0, 90, false, "90M", 0, 0, 0},
      {"40M1X9M2D20M3I10M", 2, 100, false, "2S50M2D20M3I10M15S", 1, 2, 3},
      {"40M1X9M", 0, 50, true, "40=1X9=", 1, 0, 0},
      {"1D4M", 0, 4, true, "1D4=", 0, 1, 0},
      {"", 3, 3, false, "3S", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runs);
    mm_gap_t counts{7, 7, 7, 42};
    EXPECT_EQ(path2cigar_local(path_of(c.runs), c.clip_start, c.read_len, counts, c.extended), c.cigar);
    EXPECT_EQ(counts.mismatches, c.mismatches);
    EXPECT_EQ(counts.gap_opens, c.gap_opens);
    EXPECT_EQ(counts.gap_exts, c.gap_exts);
    EXPECT_EQ(counts.end_run, 42);  // left alone
  }
}

}  // namespace
