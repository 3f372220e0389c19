/*
 * Checks the vectorised alignment kernels and the vector_sw scorer built around them against two
 * slow, plain recurrences, plain_nw for the global penalty and plain_sw for the local score. The
 * fixture draws random windows, derives edited reads from them and hands both to each SIMD engine
 * the machine offers. The later tests go through vector_sw instead: it must be set up with a
 * window length and both strands of a read before it can score windows of a packed genome, and it
 * is released afterwards. The last test holds its scan over overlapping windows to the result of
 * scoring the windows one at a time.
 */
#include "align/kernels/vector_sw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "align/kernels/vector_sw_kernels.hpp"

namespace {

// Stands for a cell no alignment reaches. 2^50 leaves room to add costs without overflowing long
// long, so such a cell stays recognisable after many additions.
constexpr long long inf = 1LL << 50;

// Codes 0 to 3 are bases; the tests write -2 for window padding.
bool base(int b) { return b >= 0 && b <= 3; }

// Plain evaluation of the global penalty, with the early stop after every pass
// of eight rows but the last.
long long plain_nw(const std::vector<int8_t>& ref, const std::vector<int8_t>& read, long long limit,
                   const vsw::costs& c, bool early_stop = true) {
  // Rows are read bases and columns are window bases. An empty read has no last row to take a
  // minimum from, so it returns -1 before the tables are built.
  const int n = static_cast<int>(read.size()), w = static_cast<int>(ref.size());
  if (n == 0) return -1;
  // All cells start out unreachable, and the loop leaves padding columns that way, so no path can
  // enter or cross one.
  std::vector<std::vector<long long>> H(n, std::vector<long long>(w, inf)), I = H, D = H;
  // A mismatch costs the lost match score plus the mismatch score: 5 + 15 = 20 with the default
  // costs. Matches cost 0, so the penalty is the distance from a perfect score.
  const long long x = c.match - c.mismatch;
  for (int r = 0; r < n; ++r) {
    for (int col = 0; col < w; ++col) {
      if (!base(ref[col])) continue;
      const long long up_h = r == 0 ? 0 : H[r - 1][col];
      const long long up_i = r == 0 ? inf : I[r - 1][col];
      const long long open = r == 0 ? inf : up_h + c.ins_open;
      // An inserted read base also forfeits its match score, so a one-base insertion costs 40 + 2
      // + 5 = 47 by default, against 42 for a one-base deletion.
      I[r][col] = std::min(up_i, open) + c.match + c.ins_ext;
      // Row 0 may start in any column for free. In column 0 of later rows the diagonal stands for
      // r read bases inserted before the window, and these are charged with the deletion costs;
      // the early-stop test relies on that to make leading insertions cheap.
      long long diag;
      if (r == 0) diag = 0;  // H(-1, c-1), and H(-1, -1)
      else if (col == 0) diag = c.del_open + static_cast<long long>(c.match + c.del_ext) * r;
      else diag = H[r - 1][col - 1];
      // Uses H of the column to the left in the same row, so columns must be filled left to right
      // and D before H.
      D[r][col] = col == 0 ? inf : std::min(D[r][col - 1] + c.del_ext, H[r][col - 1] + c.del_open + c.del_ext);
      H[r][col] = std::min({diag + (ref[col] == read[r] ? 0 : x), I[r][col], D[r][col]});
    }
  }
  auto row_min = [&](int r) { return *std::min_element(H[r].begin(), H[r].end()); };
  // The checked rows lie whole multiples of eight above the last row, so a short pass comes first:
  // 12 rows check row 3, 16 rows check row 7, and 24 rows check rows 7 and 15. The last row is
  // left to the final comparison.
  if (early_stop)
    for (int r = (n - 1) % 8; r < n - 1; r += 8)
      if (row_min(r) > limit) return -1;
  // Taking the minimum over the whole last row makes the window bases after the read free.
  const long long best = row_min(n - 1);
  // Unreachable cells have had costs added and may no longer equal inf, hence the test against
  // half of it. A best equal to the limit is still accepted.
  return best >= inf / 2 || best > limit ? -1 : best;
}

// Plain evaluation of the local score.
long long plain_sw(const std::vector<int8_t>& ref, const std::vector<int8_t>& read, const vsw::costs& c) {
  const int n = static_cast<int>(read.size()), w = static_cast<int>(ref.size());
  // Starting the gap row at -ins_open makes extending it in row 0 cost the same as opening a gap
  // from a score of 0: both give -42 by default.
  std::vector<long long> up_h(w, 0), up_e(w, -c.ins_open), h(w), e(w);
  long long best = 0;
  for (int r = 0; r < n; ++r) {
    long long left_h = 0, left_f = -c.del_open;
    for (int col = 0; col < w; ++col) {
      e[col] = std::max(up_h[col] - c.ins_open - c.ins_ext, up_e[col] - c.ins_ext);
      const long long f = std::max(left_h - c.del_open - c.del_ext, left_f - c.del_ext);
      const long long diag = col == 0 ? 0 : up_h[col - 1];
      // The 0 lets an alignment start afresh in any cell. Padding is not skipped as in plain_nw:
      // -2 equals no read base and scores as a mismatch.
      h[col] = std::max({0LL, e[col], f, diag + (ref[col] == read[r] ? c.match : c.mismatch)});
      left_h = h[col];
      left_f = f;
      best = std::max(best, h[col]);
    }
    up_h = h;
    up_e = e;
  }
  return best;
}

// Order is deletion open and extend, insertion open and extend, match, mismatch. One mismatch
// costs 20, a one-base deletion 42 and a one-base insertion 47.
const vsw::costs defaults{40, 2, 40, 2, 5, -15};

// Shared helpers for the tests. The generator has a fixed seed and each test gets a new fixture,
// so the sequences of a test do not depend on which tests ran before it.
struct VectorSw : testing::Test {
  unsigned char table[256];
  MT_random rng{0};
  void SetUp() override { build_mm_table(table); }

  // Gives 0 to n - 1; n must not be 0.
  unsigned below(unsigned n) { return static_cast<unsigned>(rng.genrand64_int64() % n); }
  std::vector<int8_t> random_bases(int n) {
    std::vector<int8_t> v(static_cast<size_t>(n));
    for (auto& b : v) b = static_cast<int8_t>(rng.genrand64_int64() & 3);
    return v;
  }
  // A read taken from the window with substitutions, insertions and deletions.
  std::vector<int8_t> read_from(const std::vector<int8_t>& window, int n, int edits) {
    // Number of places an n-base read can start: a window of 70 and a read of 40 give 31. A window
    // no longer than the read leaves only start 0, and the copy then stops at the window's end.
    const size_t room = window.size() > static_cast<size_t>(n) ? window.size() - n + 1 : 1;
    const int start = static_cast<int>(below(static_cast<unsigned>(room)));
    std::vector<int8_t> read(window.begin() + start, window.begin() + std::min<size_t>(window.size(), start + n));
    // The loop ends when deletions have used up the read, because below(0) would divide by zero.
    for (int k = 0; k < edits && !read.empty(); ++k) {
      const size_t at = below(static_cast<unsigned>(read.size()));
      const unsigned kind = below(3), len = 1 + below(3);
      if (kind == 0) read[at] = static_cast<int8_t>(below(4));
      if (kind == 1) read.insert(read.begin() + static_cast<long>(at), len, static_cast<int8_t>(below(4)));
      if (kind == 2) read.erase(read.begin() + static_cast<long>(at), read.begin() + static_cast<long>(std::min<size_t>(read.size(), at + len)));
    }
    // Edits change the length, so the read is cut, or filled up with base 0, to exactly n.
    read.resize(static_cast<size_t>(n), 0);
    return read;
  }
  // AVX2 is added only where the processor has it, so the same tests run on machines without it.
  std::vector<vsw::engine> simd_engines() {
    std::vector<vsw::engine> e{vsw::engine::sse2};
    if (vsw::avx2_available()) e.push_back(vsw::engine::avx2);
    return e;
  }
  bit_DNA_t pack(const std::vector<int8_t>& bases) {
    std::string s;
    for (int8_t b : bases) s += code_letter(b);
    // A separate generator is passed to the constructor so that packing can never advance the
    // fixture's own sequence.
    MT_random unused(0);
    return bit_DNA_t(s, unused, table);
  }
};

TEST_F(VectorSw, KernelsEqualPlainRecurrencesOnRandomPairs) {
  // One workspace serves all pairs and engines, so anything left over from an earlier pair would
  // show up as a wrong score.
  vsw::workspace ws;
  // Lengths on and next to multiples of 8 and 16 exercise full, barely started and nearly full
  // passes.
  const int lengths[] = {0, 1, 7, 8, 9, 16, 17, 100, 150, 250};
  int compared = 0;
  for (int n : lengths) {
    const int trials = n >= 100 ? 40 : 150;
    for (int trial = 0; trial < trials; ++trial) {
      const int slack = static_cast<int>(below(30));
      const int w = n + 2 * slack + 10 - static_cast<int>(below(8));
      const std::vector<int8_t> window = random_bases(std::max(w, 1));
      const std::vector<int8_t> read = read_from(window, n, static_cast<int>(below(n / 10 + 3)));
      const long long truth = plain_nw(window, read, inf, defaults);
      // Limits below, at and above the penalty, and anywhere.
      const long long limits[] = {truth - 1, truth, truth + 1, below(400), 30000};
      for (long long limit : limits) {
        // The expected value is worked out again for each limit rather than derived from truth:
        // even at limit == truth, a checked row in the middle may exceed the limit and give -1.
        const long long want = plain_nw(window, read, limit, defaults);
        for (auto e : simd_engines()) {
          ASSERT_EQ(vsw::nw_penalty(e, ws, window.data(), static_cast<int>(window.size()), read.data(), n,
                                    static_cast<int>(limit), defaults),
                    want)
              << "n " << n << " trial " << trial << " limit " << limit;
          ++compared;
        }
      }
      const long long sw = plain_sw(window, read, defaults);
      for (auto e : simd_engines())
        ASSERT_EQ(vsw::sw_score(e, ws, window.data(), static_cast<int>(window.size()), read.data(), n, defaults), sw)
            << "n " << n << " trial " << trial;
    }
  }
  // Guards against the loops quietly comparing too little. With SSE2 alone there are 7 × 150 + 3 ×
  // 40 = 1170 pairs at 5 limits, 5850 comparisons.
  EXPECT_GT(compared, 4000);
}

TEST_F(VectorSw, KernelsEqualPlainRecurrencesWithOtherCosts) {
  vsw::workspace ws;
  for (int trial = 0; trial < 600; ++trial) {
    // Braced initialisers are evaluated left to right, so the draws land in the same fields with
    // every compiler. Zero is among the possible values of each cost.
    const vsw::costs c{static_cast<int>(below(60)), static_cast<int>(below(6)), static_cast<int>(below(60)),
                       static_cast<int>(below(6)), static_cast<int>(below(8)), -static_cast<int>(below(30))};
    const int n = 1 + static_cast<int>(below(120));
    const std::vector<int8_t> window = random_bases(n + static_cast<int>(below(60)) + 1);
    const std::vector<int8_t> read = read_from(window, n, static_cast<int>(below(8)));
    const long long limit = below(600);
    // If the costs did not fit, the kernels could leave the 16-bit lanes and this test would no
    // longer cover them.
    ASSERT_TRUE(vsw::nw_fits_16bit(c, n));
    for (auto e : simd_engines()) {
      ASSERT_EQ(vsw::nw_penalty(e, ws, window.data(), static_cast<int>(window.size()), read.data(), n,
                                static_cast<int>(limit), c),
                plain_nw(window, read, limit, c))
          << "trial " << trial;
      ASSERT_EQ(vsw::sw_score(e, ws, window.data(), static_cast<int>(window.size()), read.data(), n, c),
                plain_sw(window, read, c))
          << "trial " << trial;
    }
  }
}

TEST_F(VectorSw, EarlyStopFollowsEightRowPasses) {
  // Cheap leading insertions and free deletions: the read's second block of
  // eight rows can be reached around its first, costly block, so only the
  // stop after the first pass turns the penalty 1 into -1.
  const vsw::costs c{1, 0, 100, 0, 0, -20};
  const std::vector<int8_t> window(40, 0);
  std::vector<int8_t> read(16, 0);
  std::fill(read.begin(), read.begin() + 8, 1);
  EXPECT_EQ(plain_nw(window, read, 10, c, false), 1);
  EXPECT_EQ(plain_nw(window, read, 10, c), -1);
  vsw::workspace ws;
  for (auto e : simd_engines()) {
    EXPECT_EQ(vsw::nw_penalty(e, ws, window.data(), 40, read.data(), 16, 10, c), -1);
    // The best of row 7 is 21: seven leading insertions for 1, then a mismatch for 20. A limit of
    // 21 is not exceeded, so the run goes on to the final penalty of 1.
    EXPECT_EQ(vsw::nw_penalty(e, ws, window.data(), 40, read.data(), 16, 21, c), 1);
  }
  EXPECT_EQ(vsw::nw_penalty(vsw::engine::scalar, ws, window.data(), 40, read.data(), 16, 10, c), -1);
  // With 24 rows the third pass holds the result and both earlier passes are checked.
  read.resize(24, 0);
  // The first eight bases now match and pass the check at row 7 with 0. The 2s occur nowhere in
  // the window, so row 15 has a best of 21 and only the second check can stop the run.
  std::fill(read.begin() + 8, read.begin() + 16, 2);
  std::fill(read.begin(), read.begin() + 8, 0);
  EXPECT_EQ(plain_nw(window, read, 10, c), -1);
  for (auto e : simd_engines()) EXPECT_EQ(vsw::nw_penalty(e, ws, window.data(), 40, read.data(), 24, 10, c), -1);

  // Rows 0 .. 6 end exactly at the last window column and row 7 matches
  // nothing: its best is 21, while the column just past the window would offer
  // 20. The stop must look at window columns only. The same with row 3 as the
  // checked row of a 12-base read.
  for (const auto& head : {std::vector<int8_t>{2, 3, 2, 3, 2, 3, 2}, std::vector<int8_t>{2, 3, 2}}) {
    std::vector<int8_t> tail(40 - head.size(), 0);
    tail.insert(tail.end(), head.begin(), head.end());
    std::vector<int8_t> hanging = head;
    hanging.push_back(1);
    // After the head come a base 1 that the window lacks and eight 0s that match its start.
    // Inserting everything before those 0s gives the final penalty of 1, for 16 bases as for 12.
    hanging.resize(head.size() + 9, 0);
    const int n = static_cast<int>(hanging.size());
    EXPECT_EQ(plain_nw(tail, hanging, 20, c), -1) << n;
    EXPECT_EQ(plain_nw(tail, hanging, 21, c), 1) << n;
    for (auto e : simd_engines()) {
      EXPECT_EQ(vsw::nw_penalty(e, ws, tail.data(), 40, hanging.data(), n, 20, c), -1) << n;
      EXPECT_EQ(vsw::nw_penalty(e, ws, tail.data(), 40, hanging.data(), n, 21, c), 1) << n;
    }
  }
}

TEST_F(VectorSw, PaddingInsideTheWindowHoldsNoAlignment) {
  vsw::workspace ws;
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + static_cast<int>(below(40));
    std::vector<int8_t> window = random_bases(n + 30);
    const std::vector<int8_t> read = read_from(window, n, static_cast<int>(below(4)));
    // Writes one to four pads, possibly on the same column. The read was taken beforehand, so it
    // holds bases only.
    for (int k = static_cast<int>(below(4)); k >= 0; --k) window[below(static_cast<unsigned>(window.size()))] = -2;
    for (auto e : simd_engines())
      ASSERT_EQ(vsw::nw_penalty(e, ws, window.data(), static_cast<int>(window.size()), read.data(), n, 30000, defaults),
                plain_nw(window, read, 30000, defaults))
          << "trial " << trial;
  }
  const std::vector<int8_t> all_pad(30, -2), read(5, 1);
  EXPECT_EQ(vsw::nw_penalty(vsw::engine::automatic, ws, all_pad.data(), 30, read.data(), 5, 30000, defaults), -1);
}

TEST_F(VectorSw, LongReadsAndLargeCostsLeaveTheSixteenBitLanes) {
  vsw::workspace ws;
  // 2000 rows that match nothing cost about 50000: the plain path takes over.
  const vsw::costs dear{40, 20, 40, 20, 5, -45};
  const std::vector<int8_t> window(2100, 0), read(2000, 1);
  ASSERT_FALSE(vsw::nw_fits_16bit(dear, 2000));
  // The cheapest path has one mismatch and 1999 insertions: 50 + 40 + 1999 × 25 = 50065, beyond a
  // signed 16-bit value.
  const long long want = plain_nw(window, read, 1000000, dear);
  ASSERT_GT(want, 32767);
  EXPECT_EQ(vsw::nw_penalty(vsw::engine::automatic, ws, window.data(), 2100, read.data(), 2000, 1000000, dear), want);
  // The limit must hold on the plain path as well.
  EXPECT_EQ(vsw::nw_penalty(vsw::engine::automatic, ws, window.data(), 2100, read.data(), 2000, 1000, dear), -1);
  const vsw::costs big{5000, 2, 5000, 2, 5000, -15};
  ASSERT_FALSE(vsw::sw_fits_16bit(big, 10));
  const std::vector<int8_t> same(10, 0);
  // Ten matches at 5000 each overflow 16 bits although the read is short.
  EXPECT_EQ(vsw::sw_score(vsw::engine::automatic, ws, window.data(), 2100, same.data(), 10, big), 50000);
}

TEST_F(VectorSw, GenomeWindowScores) {
  const std::vector<int8_t> g = random_bases(400);
  const bit_DNA_t genome = pack(g);
  auto slice = [&](int from, int len) { return std::vector<int8_t>(g.begin() + from, g.begin() + from + len); };
  vector_sw v;
  const bit_DNA_t none;
  EXPECT_EQ(v.get_nw_score(genome, 1, false, 1000), -1);  // not set up
  EXPECT_EQ(v.get_sw_score(genome, 1, false), -1);

  struct score_case {
    const char* name;
    std::vector<int8_t> read;
    int penalty;
  };
  std::vector<int8_t> mism = slice(120, 100);
  // Adding 1 modulo 4 always yields a different base.
  mism[40] = static_cast<int8_t>((mism[40] + 1) & 3);
  std::vector<int8_t> del = slice(120, 50), ins = slice(120, 50);
  // Resuming at 171 skips genome base 170, which makes the deletion; resuming at 170 after one
  // extra base makes the insertion, and 49 more bases bring that read to 100.
  const std::vector<int8_t> rest = slice(171, 50), rest_ins = slice(170, 49);
  del.insert(del.end(), rest.begin(), rest.end());
  ins.push_back(static_cast<int8_t>((g[170] + 1) & 3));
  ins.insert(ins.end(), rest_ins.begin(), rest_ins.end());
  const score_case cases[] = {
      {"exact at the window start", slice(100, 100), 0},
      {"exact in the middle", slice(150, 100), 0},
      {"exact at the window end", slice(190, 100), 0},
      {"one mismatch", mism, 20},
      {"one-base deletion", del, 42},
      {"one-base insertion", ins, 47},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With the flag true the score must be that of c.read, so its reverse complement goes in as
    // the other strand. Complementing is 3 - code: 0 pairs with 3 and 1 with 2.
    std::vector<int8_t> rc(c.read.rbegin(), c.read.rend());
    for (auto& b : rc) b = static_cast<int8_t>(3 - b);
    ASSERT_EQ(v.sw_vector_setup(190, pack(rc), pack(c.read)), 0);
    // Starts are 1-based: 101 is index 100 of g, so the 190 columns cover indices 100 to 289 and
    // slice(190, 100) ends exactly on the last one.
    EXPECT_EQ(v.get_nw_score(genome, 101, true, 530), c.penalty);
    EXPECT_EQ(v.get_nw_score(genome, 101, true, c.penalty), c.penalty);
    // One below the penalty must fail, which shows the limit is inclusive; for the exact reads
    // this is a limit of -1.
    EXPECT_EQ(v.get_nw_score(genome, 101, true, c.penalty - 1), -1);
    v.release();
  }

  // Exact local match: match x read length; nothing in common: 0.
  ASSERT_EQ(v.sw_vector_setup(190, pack(slice(150, 100)), pack(slice(150, 100))), 0);
  // 100 matches at 5 each.
  EXPECT_EQ(v.get_sw_score(genome, 101, false), 500);
  v.release();
  const bit_DNA_t poly_a = pack(std::vector<int8_t>(300, 0));
  ASSERT_EQ(v.sw_vector_setup(100, pack(std::vector<int8_t>(50, 2)), pack(std::vector<int8_t>(50, 2))), 0);
  EXPECT_EQ(v.get_sw_score(poly_a, 11, false), 0);
  v.release();

  // Empty read: no penalty, local score 0.
  ASSERT_EQ(v.sw_vector_setup(30, none, none), 0);
  EXPECT_EQ(v.get_nw_score(genome, 1, false, 1000), -1);
  EXPECT_EQ(v.get_sw_score(genome, 1, false), 0);
  v.release();
  EXPECT_EQ(v.get_nw_score(genome, 1, false, 1000), -1);
}

TEST_F(VectorSw, WindowsPastTheGenomeEndScoreAsPadding) {
  const std::vector<int8_t> g = random_bases(300);
  const bit_DNA_t genome = pack(g);
  vector_sw v;
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 1 + static_cast<int>(below(60));
    const int w = n + 40;
    // Starts run from 300 down to 281 - w, so the windows range from a single real base followed
    // by padding to ones wholly inside the genome.
    const unsigned start = 300 - static_cast<unsigned>(below(static_cast<unsigned>(w) + 20));
    std::vector<int8_t> window(static_cast<size_t>(w), -2);
    for (int c = 0; c < w && start - 1 + c < 300; ++c) window[c] = g[start - 1 + c];
    // Real columns in the window: start 300 leaves 301 - 300 = 1. Only these are offered to
    // read_from, which keeps padding codes out of the read.
    const int real = static_cast<int>(std::min<unsigned>(static_cast<unsigned>(w), 301 - start));
    const std::vector<int8_t> read =
        read_from(std::vector<int8_t>(window.begin(), window.begin() + real), n, static_cast<int>(below(3)));
    ASSERT_EQ(v.sw_vector_setup(w, pack(read), pack(read)), 0);
    ASSERT_EQ(v.get_nw_score(genome, start, false, 1000), plain_nw(window, read, 1000, defaults)) << trial;
    ASSERT_EQ(v.get_sw_score(genome, start, false), plain_sw(window, read, defaults)) << trial;
  }
  ASSERT_EQ(v.sw_vector_setup(20, pack(g), pack(g)), 0);
  // Start 301 is one past the last base, so the window is all padding: no global alignment, and a
  // local score of 0.
  EXPECT_EQ(v.get_nw_score(genome, 301, false, 30000), -1);
  EXPECT_EQ(v.get_sw_score(genome, 301, false), 0);
}

// The scan of a rescue window: the best local score over windows that start a
// step apart, and the first start that reaches it. Scored as one stretch when
// the windows overlap widely, it must give what scoring each window gives:
// windows as wide as a rescue with a long -e asks for, narrow ones (the
// default sizes, scored window by window), several copies of the read (ties:
// the first window wins), a scan that runs into the genome end, costs that
// leave deletions free (no span bound: window by window).
TEST_F(VectorSw, ScanOfOverlappingWindowsEqualsEachWindowScored) {
  const std::vector<int8_t> g = random_bases(6000);
  const bit_DNA_t genome = pack(g);
  // One scan: read length, window width and step, then the starts from first up to but excluding
  // end. one_stretch says whether the scan is expected to score the covered stretch in one go.
  struct scan_case {
    const char* why;
    int n, win, step;
    int64_t first, end;
    int copies;
    vsw::costs c;
    bool one_stretch;
  };
  const vsw::costs free_deletion{40, 0, 40, 2, 5, -15};
  const scan_case cases[] = {
      {"wide windows, one copy", 60, 1210, 30, 1000, 3000, 1, defaults, true},
      {"wide windows, three copies", 60, 1210, 30, 1000, 3000, 3, defaults, true},
      {"wide windows, no copy", 60, 1210, 30, 1000, 3000, 0, defaults, true},
      {"short read, wide windows", 30, 1000, 15, 1, 2000, 2, defaults, true},
      {"into the genome end", 60, 1210, 30, 5000, 9000, 2, defaults, true},
      {"default sizes", 100, 210, 50, 1000, 1451, 2, defaults, false},
      {"free deletion bases", 60, 1210, 30, 1000, 3000, 2, free_deletion, false},
  };
  vector_sw v;
  for (const scan_case& c : cases) {
    for (int trial = 0; trial < 4; ++trial) {
      SCOPED_TRACE(std::string(c.why) + " trial " + std::to_string(trial));
      // The cap at 5800 keeps the n + 20 bases taken from here inside the 6000-base genome.
      const int from = std::min(static_cast<int>(c.first) + static_cast<int>(below(2000)), 5800);
      std::vector<int8_t> read = read_from(std::vector<int8_t>(g.begin() + from, g.begin() + from + c.n + 20), c.n,
                                           static_cast<int>(below(6)));
      std::vector<int8_t> local = g;
      // Counts from 1 because the place the read was taken from is already the first copy. Planted
      // copies are exact, edits included, so two of them can tie.
      for (int k = 1; k < c.copies; ++k) {
        const size_t at = static_cast<size_t>(c.first) + below(2000);
        std::copy(read.begin(), read.end(), local.begin() + static_cast<long>(std::min<size_t>(at, 6000 - c.n)));
      }
      if (c.copies == 0) read = random_bases(c.n);
      const bit_DNA_t planted = pack(local);
      std::vector<int8_t> rc(read.rbegin(), read.rend());
      for (auto& b : rc) b = static_cast<int8_t>(3 - b);
      for (bool reverse : {false, true}) {
        ASSERT_EQ(v.sw_vector_setup(c.win, pack(read), pack(rc)), 0);
        // The costs are set after setup and before any scoring, so the window-by-window reference
        // and the scan use the same ones.
        v.del_open = c.c.del_open;
        v.del_ext = c.c.del_ext;
        v.ins_open = c.c.ins_open;
        v.ins_ext = c.c.ins_ext;
        v.match = c.c.match;
        v.mismatch = c.c.mismatch;
        int best = 0;
        uint32_t best_pos = 0;
        // Reference result. The strict comparison keeps the earliest window among equal scores,
        // and position 0 remains when nothing scores above 0.
        for (int64_t p = c.first; p < c.end && p <= 6000; p += c.step) {
          const int x = v.get_sw_score(planted, static_cast<unsigned>(p), reverse);
          if (x > best) {
            best = x;
            best_pos = static_cast<uint32_t>(p);
          }
        }
        const vector_sw::window_best got = v.best_sw_window(planted, c.first, c.end, c.step, reverse);
        EXPECT_EQ(got.score, best);
        EXPECT_EQ(got.pos, best_pos);
        EXPECT_EQ(v.scan_stretch > 0, c.one_stretch);
        if (c.one_stretch) {
          // The stretch is at most the span of the starts plus one window: 2000 + 1210 = 3210
          // columns for the first case, where 67 separate windows would take 81070.
          EXPECT_LE(v.scan_stretch, c.end - c.first + c.win);
        }
      }
    }
  }
  // Nothing to scan: an empty window, a start past the genome, no setup.
  ASSERT_EQ(v.sw_vector_setup(300, pack(random_bases(100)), pack(random_bases(100))), 0);
  EXPECT_EQ(v.best_sw_window(genome, 500, 500, 50, false).pos, 0u);
  EXPECT_EQ(v.best_sw_window(genome, 6001, 7000, 50, false).score, 0);
  v.release();
  EXPECT_EQ(v.best_sw_window(genome, 1, 1000, 50, false).score, 0);
}

}  // namespace
