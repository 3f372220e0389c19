/*
 * Checks sw_nw's global alignment (nw_path) and local alignment (sw_path) against slow, direct
 * evaluations of the same recurrences. plain_nw and plain_sw give the expected values, and
 * path_cost prices a returned global path again, so a path may differ among equally cheap ones as
 * long as its cost is right. The fixture makes random genomes and reads and packs them. An aligner
 * is used in the order clear, setup_read_reference, then one or more path calls. Paths hold one
 * code per step with the alignment end first: 0 match, 1 insertion, 2 deletion, 3 mismatch.
 */
#include "align/kernels/sw_nw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Stands for an unreachable cell. It is large enough to beat any real cost here, yet adding costs
// to it stays far from overflowing a long long.
constexpr long long inf = 1LL << 50;

// Penalties, lower being better: a match costs 0, a mismatch match + mismatch = 20, and an
// inserted base pays match on top of its gap cost. An unfixed start or end makes the window
// columns before or after the read free.
struct nw_setting {
  int match = 5, mismatch = 15, open = 42, extend = 2;
  int band = 60;
  bool fixed_start = false, fixed_end = false;
  unsigned limit = 100000;
  int end_len = 5;
};

// Plain evaluation of the global recurrence (values only), bases as codes 0-3.
long long plain_nw(const std::string& read, const std::string& ref, int real_cols, const nw_setting& s) {
  const int n = static_cast<int>(read.size()), M = static_cast<int>(ref.size());
  // The band is measured on r - c. For n = 100, M = 120 and band = 55 it runs from -75 to 55, and
  // the corner at -20 is inside. If the corner is outside, no alignment can finish.
  auto inb = [&](int r, int c) { return n - M - s.band <= r - c && r - c <= s.band; };
  if (!inb(n, M)) return -1;
  std::vector<std::vector<long long>> H(n + 1, std::vector<long long>(M + 1, inf)), I = H, D = H;
  H[0][0] = I[0][0] = D[0][0] = 0;
  // A read that starts before the window begins with insertions: 42 + 5 = 47 for the first base
  // and 7 for each further one, so I[3][0] is 61.
  for (int r = 1; r <= n; ++r) I[r][0] = s.open + s.match + (r - 1LL) * (s.match + s.extend);
  for (int c = 1; c <= M; ++c) D[0][c] = s.fixed_start ? s.open + (c - 1LL) * s.extend : 0;
  for (int r = 1; r <= n; ++r) {
    // Near an unfixed read end, lengthening a gap costs mismatch instead of extend. With n = 100
    // and end_len = 5 this covers rows 1 to 5 and 95 to 100.
    const bool ends = (!s.fixed_start && r <= s.end_len) || (!s.fixed_end && r >= n - s.end_len);
    const long long x = ends ? s.mismatch : s.extend;
    const bool free_row = r == n && !s.fixed_end;
    long long row_min = I[r][0];
    for (int c = 1; c <= M; ++c) {
      if (!inb(r, c)) continue;
      if (c > real_cols) {
        if (free_row && inb(r, c - 1)) D[r][c] = std::min(H[r][c - 1], D[r][c - 1]);
      } else {
        const long long sub = read[r - 1] == ref[c - 1] ? 0 : s.match + s.mismatch;
        // The diagonal neighbour has the same r - c, so it needs no band check; the cells above
        // and to the left do.
        H[r][c] = std::min({H[r - 1][c - 1], I[r - 1][c - 1], D[r - 1][c - 1]}) + sub;
        if (inb(r - 1, c)) I[r][c] = std::min(H[r - 1][c] + s.open + s.match, I[r - 1][c] + x + s.match);
        if (inb(r, c - 1)) {
          D[r][c] = free_row ? std::min(H[r][c - 1], D[r][c - 1])
                             : std::min(H[r][c - 1] + s.open, D[r][c - 1] + x);
        }
      }
      row_min = std::min({row_min, H[r][c], I[r][c], D[r][c]});
    }
    // A path passes through every row and costs are never negative, so once a whole row is above
    // the limit nothing later can come back under it.
    if (row_min > s.limit) return -1;
  }
  // The whole window must be used up, so the answer is read at the corner. A cost equal to the
  // limit is accepted.
  const long long best = std::min({H[n][M], I[n][M], D[n][M]});
  return best >= inf / 2 || best > s.limit ? -1 : best;
}

// Row and column are 1-based and mark the cell where the best alignment ends; all three stay 0 if
// no cell scores above 0.
struct plain_local {
  int score = 0, best_row = 0, best_col = 0;
};

// Plain evaluation of the local recurrence: a gap of L bases costs open + (L-1) * extend.
plain_local plain_sw(const std::string& read, const std::string& ref, int real_cols, int match,
                     int mismatch, int open, int extend, int band) {
  const int n = static_cast<int>(read.size()), M = static_cast<int>(ref.size());
  auto inb = [&](int r, int c) { return n - M - band <= r - c && r - c <= band; };
  std::vector<std::vector<int>> H(n + 1, std::vector<int>(M + 1, 0)), E = H, F = H;
  plain_local out;
  for (int r = 1; r <= n; ++r) {
    for (int c = 1; c <= M; ++c) {
      if (!inb(r, c) || c > real_cols) continue;
      // A neighbour outside the band gives -9999, which loses to the 0 that starts a new
      // alignment. Otherwise a gap is opened from H or lengthened from the same gap state.
      const int e = inb(r - 1, c) ? std::max(E[r - 1][c] - extend, H[r - 1][c] - open) : -9999;
      const int f = inb(r, c - 1) ? std::max(F[r][c - 1] - extend, H[r][c - 1] - open) : -9999;
      const int d = H[r - 1][c - 1] + (read[r - 1] == ref[c - 1] ? match : -mismatch);
      H[r][c] = std::max({0, d, e, f});
      E[r][c] = e;
      F[r][c] = f;
      // The strict comparison keeps the first best cell by row, then by column. The random test
      // compares end positions too, so sw_path has to settle ties the same way.
      if (H[r][c] > out.score) out = {H[r][c], r, c};
    }
  }
  return out;
}

// Cost of a global path under the same rules, and a check that it spells out
// the read against the whole window.
long long path_cost(const std::string& path, const std::string& read, const std::string& ref,
                    const nw_setting& s) {
  const long long n = static_cast<long long>(read.size());
  long long r = 0, c = 0, cost = 0;
  char prev = -1;
  // Walks backwards because the path is stored end first; r and c then count the read and window
  // bases used so far.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const char code = *it;
    // r is the number of bases already used, so an insertion belongs to row r + 1. A deletion uses
    // no read base and is judged at row r further down.
    const bool ends = (!s.fixed_start && r + 1 <= s.end_len) || (!s.fixed_end && r + 1 >= n - s.end_len);
    if (code == 0 || code == 3) {
      EXPECT_EQ(code == 0, read[r] == ref[c]);
      cost += code == 3 ? s.match + s.mismatch : 0;
      ++r, ++c;
    } else if (code == 1) {
      // Insertions before the first window base extend at the plain rate.
      const long long x = c == 0 ? s.extend : ((ends) ? s.mismatch : s.extend);
      // Two inserted bases away from the read ends cost 5 + 42 for the first and 5 + 2 for the
      // second, 54 in all.
      cost += s.match + (prev == 1 ? x : s.open);
      ++r;
    } else {
      const bool row_ends = (!s.fixed_start && r <= s.end_len) || (!s.fixed_end && r >= n - s.end_len);
      // Deletions before the first read base are free unless the start is fixed, as in the first
      // row of plain_nw.
      if (r == 0) {
        cost += s.fixed_start ? (prev == 2 ? s.extend : s.open) : 0;
      } else if (r == n && !s.fixed_end) {
        // free end of the window
      } else {
        cost += prev == 2 ? (row_ends ? s.mismatch : s.extend) : s.open;
      }
      ++c;
    }
    prev = code;
  }
  // Both sequences must be used up exactly; a path that drops a base could otherwise still have
  // the right cost.
  EXPECT_EQ(r, n);
  EXPECT_EQ(c, static_cast<long long>(ref.size()));
  return cost;
}

// GoogleTest builds a new fixture for each test, so every test starts from the same seed whatever
// ran before it.
struct SwNw : testing::Test {
  unsigned char table[256];
  MT_random rng{0};
  void SetUp() override { build_mm_table(table); }

  std::string random_dna(size_t n) {
    std::string s(n, 'A');
    for (auto& ch : s) ch = "ACGT"[rng.genrand64_int64() & 3];
    return s;
  }
  // Packs with its own generator, so packing does not advance rng and change the later random
  // inputs.
  bit_DNA_t pack(const std::string& s) {
    MT_random unused(0);
    return bit_DNA_t(s, unused, table);
  }
  static std::string rc(std::string s) {
    std::reverse(s.begin(), s.end());
    for (auto& ch : s) ch = ch == 'A' ? 'T' : ch == 'C' ? 'G' : ch == 'G' ? 'C' : 'A';
    return s;
  }
  static std::string codes(const std::string& s) {
    std::string out(s.size(), 0);
    for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(base_code(s[i]));
    return out;
  }
  // Mutates s with about `edits` substitutions, insertions and deletions.
  std::string mutate(std::string s, int edits) {
    for (int k = 0; k < edits && !s.empty(); ++k) {
      const size_t at = rng.genrand64_int64() % s.size();
      const int kind = static_cast<int>(rng.genrand64_int64() % 3);
      const size_t len = 1 + rng.genrand64_int64() % 4;
      if (kind == 0) s[at] = "ACGT"[rng.genrand64_int64() & 3];
      if (kind == 1) s.insert(at, random_dna(len));
      if (kind == 2) s.erase(at, len);
    }
    return s;
  }
  // A failed ASSERT here leaves this helper but not the calling test, which goes on with its next
  // statement.
  void setup(sw_nw& a, const std::string& read, int cols, int band) {
    ASSERT_EQ(a.setup_read_reference(pack(read), pack(rc(read)), cols, band), 0);
  }
};

// Turns codes into counted runs for readable comparison: the codes 2 2 0 0 0 3 become 2D3M1X.
std::string runs(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size();) {
    size_t j = i;
    while (j < path.size() && path[j] == path[i]) ++j;
    out += std::to_string(j - i) + "MIDX"[static_cast<int>(path[i])];
    i = j;
  }
  return out;  // path order: alignment end first
}

TEST_F(SwNw, NwPathEqualsPlainRecurrenceOnRandomWindows) {
  const std::string genome_text = random_dna(3000);
  const bit_DNA_t genome = pack(genome_text);
  sw_nw a;
  int refused = 0, aligned = 0, gapped = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 1 + static_cast<int>(rng.genrand64_int64() % 120);
    const int slack = static_cast<int>(rng.genrand64_int64() % 30);
    const unsigned start = 1 + static_cast<unsigned>(rng.genrand64_int64() % (genome_text.size() - 60));
    nw_setting s;
    // Narrow bands and reads anywhere in the window put alignments on the band edge.
    s.band = static_cast<int>(rng.genrand64_int64() % 12);
    s.fixed_start = trial % 7 == 3;
    s.fixed_end = trial % 5 == 2;
    s.end_len = static_cast<int>(rng.genrand64_int64() % 7);
    s.limit = trial % 4 == 0 ? static_cast<unsigned>(rng.genrand64_int64() % 200) : 100000u;
    const int cols = n + 2 * slack + 10;
    // The read may also begin before the window or end after it.
    const long long offset = static_cast<long long>(rng.genrand64_int64() % static_cast<unsigned>(2 * slack + 27)) - 8;
    // offset runs from -8 to 2 * slack + 18 and the window is n + 2 * slack + 10 wide, so an
    // unedited read can stick out by up to 8 bases on either side.
    const long long from = std::max(0LL, static_cast<long long>(start) - 1 + offset);
    // from can reach 3015 in a genome of 3000, and substr throws on a start beyond the end, so the
    // start is capped at the last base.
    std::string read = genome_text.substr(std::min<size_t>(static_cast<size_t>(from), genome_text.size() - 1),
                                          static_cast<size_t>(n));
    read = mutate(read, static_cast<int>(rng.genrand64_int64() % 5));
    if (read.empty()) read = "A";
    // On strand 1 the read slot holds the reverse complement of what was set up.
    const bool reverse = trial % 2 == 1;
    a.clear();
    setup(a, reverse ? rc(read) : read, cols, s.band);
    // Windows near the genome end run past it: those columns hold no base.
    const std::string window = genome_text.substr(start - 1, static_cast<size_t>(cols));
    std::string ref = codes(window);
    const int real_cols = static_cast<int>(ref.size());
    // 9 equals none of the base codes, so a path that claims a match in a missing column fails in
    // path_cost.
    ref.resize(static_cast<size_t>(cols), 9);
    std::string path = "junk";
    unsigned pos = start;
    const int got = a.nw_path(path, genome, pos, reverse ? 1 : 0, s.fixed_start, s.fixed_end, s.limit,
                              s.end_len);
    const long long want = plain_nw(codes(read), ref, real_cols, s);
    ASSERT_EQ(got, want) << "trial " << trial;
    EXPECT_EQ(pos, start);
    if (got < 0) {
      EXPECT_TRUE(path.empty());
      ++refused;
      continue;
    }
    ++aligned;
    // Substitutions cost 20 each, so a remainder shows a gap: 42 and 62 count. A gap that happens
    // to total 60 is not counted.
    gapped += got % 20 != 0;
    EXPECT_EQ(path_cost(path, codes(read), ref, s), got) << "trial " << trial << " " << runs(path);
  }
  // The trials cover refusals, gapped and ungapped alignments.
  EXPECT_GT(refused, 40);
  EXPECT_GT(aligned, 200);
  EXPECT_GT(gapped, 100);
}

TEST_F(SwNw, SwPathEqualsPlainRecurrenceOnRandomWindows) {
  const std::string genome_text = random_dna(2000);
  const bit_DNA_t genome = pack(genome_text);
  sw_nw a;
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + static_cast<int>(rng.genrand64_int64() % 100);
    const int cols = n + static_cast<int>(rng.genrand64_int64() % 60);
    const unsigned start = 1 + static_cast<unsigned>(rng.genrand64_int64() % (genome_text.size() - 40));
    const size_t from = std::min<size_t>(start - 1 + rng.genrand64_int64() % 20, genome_text.size() - 1);
    std::string read = random_dna(rng.genrand64_int64() % 10) +
                       mutate(genome_text.substr(from, static_cast<size_t>(n)), 3) +
                       random_dna(rng.genrand64_int64() % 10);
    // The scores are members of the aligner and differ from trial to trial, so they are set before
    // each setup and alignment.
    a.sw_match = 1 + static_cast<int>(rng.genrand64_int64() % 5);
    a.sw_mismatch = static_cast<int>(rng.genrand64_int64() % 20);
    a.sw_open = static_cast<int>(rng.genrand64_int64() % 40);
    a.sw_extend = static_cast<int>(rng.genrand64_int64() % 5);
    const int band = static_cast<int>(rng.genrand64_int64() % 30);
    a.clear();
    setup(a, read, cols, band);
    std::string ref = codes(genome_text.substr(start - 1, static_cast<size_t>(cols)));
    const int real_cols = static_cast<int>(ref.size());
    ref.resize(static_cast<size_t>(cols), 9);
    const plain_local want =
        plain_sw(codes(read), ref, real_cols, a.sw_match, a.sw_mismatch, a.sw_open, a.sw_extend, band);
    std::string path;
    unsigned pos = start, first = 77, last = 77;
    ASSERT_EQ(a.sw_path(path, pos, first, last, 0, genome), want.score) << "trial " << trial;
    EXPECT_EQ(static_cast<int>(last), want.best_row);
    long long rd = 0, rf = 0;
    for (char code : path) {
      rd += code != 2;
      rf += code != 1;
    }
    EXPECT_EQ(static_cast<long long>(last) - first, rd);
    // pos comes back as one before the first aligned genome base. With start = 101, best_col = 80
    // and 70 window bases used, pos is 110 and the alignment covers 111 to 180.
    EXPECT_EQ(static_cast<long long>(pos) + rf, static_cast<long long>(start) + want.best_col - 1);
  }
}

TEST_F(SwNw, NwPathEdgeCases) {
  std::string g = random_dna(400);
  // Distinct neighbours keep each gap at one place.
  g.replace(159, 4, "ACGT");
  // A two-base deletion can slide by one only if the bases on its rim repeat. Dropping indices 113
  // and 114 (T, A) leaves G before and C after, so neither shift fits.
  g.replace(110, 6, "ACGTAC");
  const bit_DNA_t genome = pack(g);
  sw_nw a;
  std::string path;
  unsigned start = 101;
  const int cols = 120;

  // Exact placement at window column 11: trailing deletions, matches, leading deletions.
  setup(a, g.substr(110, 100), cols, 55);
  EXPECT_EQ(a.nw_path(path, genome, start, 0, false, false, 530, 5), 0);
  EXPECT_EQ(runs(path), "10D100M10D");
  // The same read on the other strand slot.
  a.clear();
  setup(a, rc(g.substr(110, 100)), cols, 55);
  EXPECT_EQ(a.nw_path(path, genome, start, 1, false, false, 530, 5), 0);
  EXPECT_EQ(runs(path), "10D100M10D");

  // Expected paths read from the alignment end. In the last case the deletion follows read base 3,
  // within end_len, so its second base costs 15 instead of 2. The total of 57 still beats placing
  // the first three bases without a gap, where all three mismatch for 60.
  struct edit_case {
    const char* name;
    std::string read;
    int penalty;
    std::string path;
  } cases[] = {
      {"one mismatch", g.substr(110, 30) + (g[140] == 'A' ? "C" : "A") + g.substr(141, 69), 20,
       "10D69M1X30M10D"},
      {"one-base deletion at row 50", g.substr(110, 50) + g.substr(161, 50), 42, "9D50M1D50M10D"},
      {"two-base deletion at row 50", g.substr(110, 50) + g.substr(162, 50), 44, "8D50M2D50M10D"},
      {"two-base deletion near the start", g.substr(110, 3) + g.substr(115, 97), 42 + 15,
       "8D97M2D3M10D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a.clear();
    setup(a, c.read, cols, 55);
    EXPECT_EQ(a.nw_path(path, genome, start, 0, false, false, 530, 5), c.penalty);
    EXPECT_EQ(runs(path), c.path);
  }

  // Limit 0 without an exact occurrence gives -1 and an empty path.
  a.clear();
  setup(a, cases[0].read, cols, 55);
  EXPECT_EQ(a.nw_path(path, genome, start, 0, false, false, 0, 5), -1);
  EXPECT_TRUE(path.empty());
  // The same setup serves several calls. The single mismatch costs 20, so 20 is accepted and 19 is
  // refused.
  EXPECT_EQ(a.nw_path(path, genome, start, 0, false, false, 20, 5), 20);
  EXPECT_EQ(a.nw_path(path, genome, start, 0, false, false, 19, 5), -1);

  // Start 0 is refused and the path left alone.
  path = "keep";
  // Positions are 1-based, so 0 names no base. The return value 99999999 sets this misuse apart
  // from -1, which means that no alignment was found.
  unsigned zero = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(a.nw_path(path, genome, zero, 0, false, false, 530, 5), 99999999);
  EXPECT_EQ(a.sw_path(path, zero, start, start, 0, genome), 99999999);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "FATAL ERROR[nw_path]: index 0\nFATAL ERROR[sw_path]: index 0\n");
  EXPECT_EQ(path, "keep");

  // After clear() nothing is aligned until the next setup.
  a.clear();
  EXPECT_EQ(a.nw_path(path, genome, start, 0, false, false, 530, 5), -1);
}

TEST_F(SwNw, WindowsPastTheGenomeEndNeverReadBeyondIt) {
  const std::string g = random_dna(250);
  const bit_DNA_t genome = pack(g);
  sw_nw a;
  std::string path;
  // The read is the last 100 genome bases; the window runs 30 bases past the end.
  setup(a, g.substr(150), 140, 60);
  // The window covers positions 141 to 280 and the genome ends at 250. The read sits on 151 to
  // 250, which leaves 10 columns before it and 30 empty ones after it.
  unsigned start = 141;
  EXPECT_EQ(a.nw_path(path, genome, start, 0, false, false, 530, 5), 0);
  EXPECT_EQ(runs(path), "30D100M10D");
  // Anchoring the end in the missing bases is impossible.
  EXPECT_EQ(a.nw_path(path, genome, start, 0, false, true, 530, 5), -1);
  // A window wholly beyond the genome aligns nothing.
  start = 251;
  // The limit is not what refuses this: inserting all 100 bases would cost 47 + 99 * 7 = 740. By
  // plain_nw's rules a deletion cannot follow an insertion directly, so that run never reaches the
  // corner.
  EXPECT_EQ(a.nw_path(path, genome, start, 0, false, false, 100000, 5), -1);
  start = 141;
  unsigned first = 0, last = 0;
  // 100 matches at 5 each. start has to be set again before this call and comes back as 150, one
  // before the first aligned base.
  EXPECT_EQ(a.sw_path(path, start, first, last, 0, genome), 500);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(last, 100u);
  EXPECT_EQ(start, 150u);
}

TEST_F(SwNw, SwPathFindsTheLocalAlignment) {
  const std::string g = random_dna(400);
  const bit_DNA_t genome = pack(g);
  sw_nw a;
  std::string path;
  // 10 foreign bases, 70 genome bases from position 121, 20 foreign bases.
  std::string read = random_dna(10) + g.substr(120, 70) + random_dna(20);
  setup(a, read, 140, 60);
  unsigned start = 101, first = 0, last = 0;
  const int score = a.sw_path(path, start, first, last, 0, genome);
  // The 70 genome bases alone give 350. The random flanks may match by chance and lengthen the
  // alignment, so the score and both ends are checked as bounds.
  EXPECT_GE(score, 350);
  EXPECT_LE(first, 10u);
  EXPECT_GE(last, 80u);
  long long rd = 0, rf = 0;
  for (char code : path) {
    rd += code != 2;
    rf += code != 1;
  }
  EXPECT_EQ(static_cast<long long>(last) - static_cast<long long>(first), rd);
  // start is one before the first aligned genome base.
  EXPECT_EQ(start + 1 + static_cast<unsigned>(rf) - 1, 120u + static_cast<unsigned>(last) - 10u);

  // No base in common: score 0 and an empty path.
  a.clear();
  const bit_DNA_t poly_a = pack(std::string(200, 'A'));
  setup(a, std::string(50, 'C'), 80, 20);
  start = 11;
  EXPECT_EQ(a.sw_path(path, start, first, last, 0, poly_a), 0);
  EXPECT_TRUE(path.empty());
}

TEST_F(SwNw, SetupRefusesReadsOfDifferentLengths) {
  sw_nw a;
  testing::internal::CaptureStderr();
  EXPECT_EQ(a.setup_read_reference(pack("ACGT"), pack("ACG"), 20, 5), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "FATAL ERROR READ LENGTH MISMATCH: setup_read_reference\n");
  std::string path;
  unsigned start = 1;
  const bit_DNA_t genome = pack("ACGTACGTACGTACGTACGTACGT");
  // The genome begins with ACGT, so this read would fit at cost 0; the -1 comes from the refused
  // setup.
  EXPECT_EQ(a.nw_path(path, genome, start, 0, false, false, 100, 5), -1);
}

}  // namespace
