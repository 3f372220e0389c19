// Random draws of the synthetic genome: xoshiro256** seeded through
// splitmix64, with the few distributions the generator needs. Everything is
// integer arithmetic or plain libm calls, so a seed gives the same bytes on
// every run.
#pragma once

#include <cmath>
#include <cstdint>
#include <iterator>

namespace synth {

class rng_t {
public:
    // A stream is one seed and one purpose (model, layout, sequence); streams
    // never share state, so drawing more in one leaves the others unchanged.
    rng_t(uint64_t seed, uint64_t stream) {
        uint64_t x = seed ^ (0x9e3779b97f4a7c15ULL * (stream + 1));
        for (auto& word : state_) word = splitmix64(x);
    }

    uint64_t next() {
        const uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    // In [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // In [0, n), n > 0.
    uint64_t below(uint64_t n) {
        return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
    }

    // In [lo, hi].
    uint64_t between(uint64_t lo, uint64_t hi) { return lo + below(hi - lo + 1); }

    double between_real(double lo, double hi) { return lo + (hi - lo) * uniform(); }

    bool chance(double p) { return uniform() < p; }

    // Spread evenly on a log scale between lo and hi (lo > 0).
    uint64_t log_uniform(double lo, double hi) {
        return static_cast<uint64_t>(std::exp(between_real(std::log(lo), std::log(hi))));
    }

    // Failures before the first success of trials with success rate p, 0 < p < 1.
    uint64_t geometric(double p) {
        const double u = 1.0 - uniform();  // in (0, 1]
        return static_cast<uint64_t>(std::floor(std::log(u) / std::log1p(-p)));
    }

    // Exponential with the given mean, rounded down.
    uint64_t exponential(double mean) { return static_cast<uint64_t>(-mean * std::log(1.0 - uniform())); }

private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static uint64_t splitmix64(uint64_t& x) {
        uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    uint64_t state_[4];
};

// Picks an index with probability proportional to its weight.
template <typename Weights>
int pick_weighted(const Weights& weights, rng_t& rng) {
    double total = 0;
    for (double w : weights) total += w;
    double x = rng.uniform() * total;
    int last = 0;
    for (int i = 0; i < static_cast<int>(std::size(weights)); ++i) {
        if (weights[i] <= 0) continue;
        last = i;
        if (x < weights[i]) return i;
        x -= weights[i];
    }
    return last;
}

}  // namespace synth
