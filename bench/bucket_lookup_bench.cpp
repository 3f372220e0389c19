// Nanoseconds per bucket lookup of the bucket table's two forms beside the
// plain array of {first, end} pairs they replace, over 2^26 buckets filled
// like a bacterial genome (1.8 %), a mid-sized one and a mammalian one, and
// the memory each form holds. Lookups go to random buckets, nine in ten of
// them non-empty (most seeds of a read are found); "chained" lookups each wait
// for the one before, as on the search path, where the next seed depends on
// what the last one found; "independent" ones let the processor overlap them.
// Built and run by bench/bucket_lookup.sh.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "index/bucket_table.hpp"
#include "seq/mt_random.hpp"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <bool chained, typename Lookup>
double ns_per_lookup(const std::vector<uint64_t>& queries, Lookup lookup, uint64_t& checksum) {
  double best = 1e9;
  for (int r = 0; r < 3; ++r) {
    const double t0 = now();
    uint64_t last = 0;
    for (uint64_t q : queries) {
      // Chained: the bucket depends on the last answer (its lowest bit may move it by one).
      if constexpr (chained)
        last = lookup(q ^ (last & 1));
      else
        last = lookup(q);
      checksum += last;
    }
    best = std::min(best, (now() - t0) * 1e9 / static_cast<double>(queries.size()));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int hash_bits = 26;
  const size_t count = size_t{1} << hash_bits;
  const size_t lookups = argc > 1 ? std::stoul(argv[1]) : 20000000;
  MT_random rng(11);
  std::printf("%-6s %10s %-12s %9s %9s %9s %10s %10s %10s\n", "fill", "non-empty", "lookups", "pairs ns",
              "lines ns", "dense ns", "pairs MiB", "lines MiB", "dense MiB");
  for (double fill : {0.018, 0.3, 0.999}) {
    // Non-empty buckets with a random number (1-30) of entries each.
    std::vector<index_bucket> pairs(count, index_bucket{0, 0});
    std::vector<uint64_t> filled;
    uint32_t next = 1;
    for (size_t b = 0; b < count; ++b) {
      if (rng.uniform() >= fill) continue;
      const uint32_t n = 1 + static_cast<uint32_t>(rng.genrand64_int64() % 30);
      pairs[b] = {next, next + n};
      next += n;
      filled.push_back(b);
    }
    bucket_table lines, dense;
    lines.reset(count, filled.size());
    dense.reset(count, filled.size());
    for (uint64_t b : filled) {
      lines.set(b, pairs[b]);
      dense.set(b, pairs[b]);
    }
    lines.finish(bucket_layout::lines);
    dense.finish(bucket_layout::dense);

    std::vector<uint64_t> queries(lookups);
    for (auto& q : queries)
      q = rng.uniform() < 0.9 ? filled[rng.genrand64_int64() % filled.size()] : rng.genrand64_int64() % count;
    uint64_t checksum = 0;
    auto pair_lookup = [&](uint64_t b) {
      const index_bucket r = pairs[b];
      return r.first == 0 ? 0 : uint64_t{r.first} + r.end;
    };
    auto table_lookup = [](const bucket_table& t) {
      return [&t](uint64_t b) {
        uint32_t first = 0, end = 0;
        return t.find(b, first, end) ? uint64_t{first} + end : 0;
      };
    };
    auto row = [&](const char* how, double t_pairs, double t_lines, double t_dense) {
      std::printf("%-6.3f %10zu %-12s %9.1f %9.1f %9.1f %10.1f %10.1f %10.1f\n", fill, filled.size(), how, t_pairs,
                  t_lines, t_dense, count * sizeof(index_bucket) / 1048576.0, lines.memory_bytes() / 1048576.0,
                  dense.memory_bytes() / 1048576.0);
    };
    row("chained", ns_per_lookup<true>(queries, pair_lookup, checksum),
        ns_per_lookup<true>(queries, table_lookup(lines), checksum),
        ns_per_lookup<true>(queries, table_lookup(dense), checksum));
    row("independent", ns_per_lookup<false>(queries, pair_lookup, checksum),
        ns_per_lookup<false>(queries, table_lookup(lines), checksum),
        ns_per_lookup<false>(queries, table_lookup(dense), checksum));
    std::fprintf(stderr, "checksum %llu\n", static_cast<unsigned long long>(checksum));
  }
  return 0;
}
