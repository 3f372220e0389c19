// Tandem and low-complexity sequence: microsatellites (units of 1 to 6
// bases), minisatellites (units of 10 to 64), biased two-letter stretches,
// and alpha-satellite-like arrays of higher-order repeats beside centromeres.
#pragma once

#include <array>
#include <string>

#include "element.hpp"
#include "markov_model.hpp"
#include "mutation.hpp"
#include "random.hpp"

namespace synth {

inline std::string random_bases(std::size_t n, rng_t& rng) {
    std::string out(n, 'A');
    for (auto& c : out) c = base_letter[rng.below(4)];
    return out;
}

// Whole and partial copies of the unit, back to back, up to the length.
inline std::string repeat_unit(const std::string& unit, std::size_t length) {
    std::string out;
    out.reserve(length);
    while (out.size() < length) out.append(unit, 0, std::min(unit.size(), length - out.size()));
    return out;
}

inline element_t on_random_strand(element_t e, rng_t& rng) {
    e.reverse = rng.chance(0.5);
    if (e.reverse) e.seq = reverse_complement(e.seq);
    return e;
}

// Mononucleotide runs are mostly poly-A (poly-T on the other strand), as in
// primate genomes; the other unit sizes take random units.
inline element_t draw_microsatellite(rng_t& rng) {
    static constexpr std::array<double, 6> unit_weights = {0.22, 0.30, 0.10, 0.22, 0.09, 0.07};
    const int unit_length = pick_weighted(unit_weights, rng) + 1;
    const std::string unit = unit_length == 1 ? std::string(1, rng.chance(0.85) ? 'A' : 'C')
                                              : random_bases(unit_length, rng);
    const std::size_t length = std::min<std::size_t>(12 + rng.exponential(35), 600);
    element_t e;
    e.kind = element_class::microsatellite;
    e.label = "microsatellite:" + std::to_string(unit_length);
    e.divergence = rng.between_real(0.0, 0.08);
    e.seq = diverge(repeat_unit(unit, length), e.divergence, rng);
    return on_random_strand(std::move(e), rng);
}

// Each unit copy diverges on its own, so the array is a family of near-copies.
inline element_t draw_minisatellite(rng_t& rng) {
    const std::string unit = random_bases(rng.between(10, 64), rng);
    const std::size_t length = rng.log_uniform(300, 6000);
    element_t e;
    e.kind = element_class::minisatellite;
    e.label = "minisatellite:" + std::to_string(unit.size());
    e.divergence = rng.between_real(0.01, 0.12);
    while (e.seq.size() < length) e.seq += diverge(unit, e.divergence, rng);
    e.seq.resize(length);
    return on_random_strand(std::move(e), rng);
}

// Stretches drawn mostly from two letters (AT-rich, purine-rich, ...).
inline element_t draw_low_complexity(rng_t& rng) {
    static constexpr std::array<const char*, 4> pairs = {"AT", "AG", "AC", "CG"};
    static constexpr std::array<double, 4> pair_weights = {0.40, 0.30, 0.20, 0.10};
    const char* pair = pairs[pick_weighted(pair_weights, rng)];
    element_t e;
    e.kind = element_class::low_complexity;
    e.label = std::string("low_complexity:") + pair;
    e.seq.resize(rng.log_uniform(40, 400));
    for (auto& c : e.seq) c = rng.chance(0.92) ? pair[rng.below(2)] : base_letter[rng.below(4)];
    return on_random_strand(std::move(e), rng);
}

// One monomer of about 171 bases shared by all chromosomes; each array builds
// its own higher-order unit of diverged monomers and repeats it with little
// change, as alpha satellite does.
struct satellite_family_t {
    std::string monomer;
};

inline satellite_family_t make_satellite_family(const markov_chain_t& chain, rng_t& rng) {
    return {draw_consensus(chain, 0.38, 171, rng)};
}

inline element_t draw_satellite_array(const satellite_family_t& family, std::size_t length, rng_t& rng) {
    std::string higher_order_unit;
    const int monomers = static_cast<int>(rng.between(4, 16));
    for (int i = 0; i < monomers; ++i) higher_order_unit += diverge(family.monomer, rng.between_real(0.15, 0.30), rng);
    element_t e;
    e.kind = element_class::satellite;
    e.label = "satellite:" + std::to_string(monomers) + "mer";
    e.divergence = rng.between_real(0.005, 0.03);
    e.seq.reserve(length + higher_order_unit.size());
    while (e.seq.size() < length) e.seq += diverge(higher_order_unit, e.divergence, rng);
    e.seq.resize(length);
    return e;
}

}  // namespace synth
