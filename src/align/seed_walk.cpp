/*
 * Steps a cursor through one strand's seeds, thinning out those with many hits. After a pass,
 * widen_limit must run before rewind, which erases the min_passed it reads.
 */
#include "align/seed_walk.hpp"

#include <climits>

void widen_limit(strand_walk& w, int32_t sample_occ) {
  const int64_t t = 3 * static_cast<int64_t>(w.limit);
  w.limit = t > INT32_MAX ? INT32_MAX : static_cast<int32_t>(t);
  // With limit 10, min_passed 100 and sample_occ 50, tripling gives 30, still below 100, so the
  // limit becomes 150.
  if (w.limit < w.min_passed) w.limit = w.min_passed + sample_occ;
}

void rewind(strand_walk& w) {
  w.cursor = 0;
  w.fresh = true;
  w.min_passed = -1;
}

void jump_nearby(strand_walk& w, const seed_list& seeds, int from_pos, int kmer_size, int nk) {
  w.cursor = first_seed_past(seeds, w.cursor, from_pos + jump_step(w.taken, kmer_size, nk));
}

bool take_seed(strand_walk& w, kmer_idx_t4& seed, int32_t max_occ, int32_t sample_occ, seed_state used,
               std::vector<int>& repeat_pos, MT_random& rng) {
  w.fresh = false;
  const int32_t x = seed.hit_count;
  // Draws stay in this order (the repeat test, then the limit test): they
  // decide which seeds a run takes.
  if (x > max_occ || (x > sample_occ && static_cast<double>(x) / max_occ >= rng.uniform())) {
    seed.state = used;
    repeat_pos.push_back(seed.read_pos);
    ++w.cursor;
    return false;
  }
  // With limit 10, a seed of 40 hits is passed over when the draw exceeds 0.25.
  if (x > w.limit && static_cast<double>(w.limit) / x < rng.uniform()) {
    if (w.min_passed < 0 || x < w.min_passed) w.min_passed = x;
    ++w.cursor;
    return false;
  }
  w.taken += 1.0;
  seed.state = used;
  return true;
}
