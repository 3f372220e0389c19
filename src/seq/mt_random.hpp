// MT19937-64, the 64-bit Mersenne Twister of Matsumoto and Nishimura. The
// standard library's mt19937_64 is that generator with the reference seeding.
#pragma once

#include <cstdint>
#include <random>

class MT_random {
 public:
  explicit MT_random(uint64_t seed = 5489) : engine_(seed) {}

  uint64_t genrand64_int64() {
    if (pending_) [[unlikely]] {
      engine_.seed(pending_seed_);
      pending_ = false;
    }
    return engine_();
  }

  // From here on the numbers are those of a generator made with this seed.
  // Filling the 312 words of state is left to the first draw: an aligner that
  // starts a fresh sequence for every read pays for it only on the few reads
  // that draw at all.
  void reseed(uint64_t seed) {
    pending_seed_ = seed;
    pending_ = true;
  }

  // Uniform in [0, 1): the top 53 bits scaled by 2^-53.
  double uniform() { return static_cast<double>(genrand64_int64() >> 11) * (1.0 / 9007199254740992.0); }

  // Uniform in [0, 1]: the top 53 bits divided by 2^53 - 1.
  double uniform_closed() {
    return static_cast<double>(genrand64_int64() >> 11) * (1.0 / 9007199254740991.0);
  }

 private:
  std::mt19937_64 engine_;
  uint64_t pending_seed_ = 0;
  bool pending_ = false;
};
