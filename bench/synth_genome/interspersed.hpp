// Interspersed repeat families: a short element like Alu and a long one like
// L1, each with a few subfamilies of different age. Subfamily consensus
// sequences derive from one root drawn from the background model, so the
// subfamilies of a family are related the way real ones are.
#pragma once

#include <string>
#include <vector>

#include "element.hpp"
#include "markov_model.hpp"
#include "mutation.hpp"
#include "random.hpp"

namespace synth {

struct subfamily_t {
    std::string name;
    std::string consensus;
    double min_divergence, max_divergence;  // of its copies
    double weight;                          // share of the family's copies
};

struct interspersed_family_t {
    element_class kind;
    std::string name;
    std::vector<subfamily_t> subfamilies;
    double full_length_share;    // copies not truncated at the 5' end
    double truncated_mean;       // mean length of a truncated copy, before its tail
    int min_length;              // of a truncated copy
    int poly_a_min, poly_a_max;  // the 3' A-rich tail
};

struct subfamily_age_t {
    const char* name;
    double from_root;  // divergence of the consensus from the family root
    double min_divergence, max_divergence, weight;
};

inline std::vector<subfamily_t> make_subfamilies(const std::string& root, const std::vector<subfamily_age_t>& ages,
                                                 rng_t& rng) {
    std::vector<subfamily_t> out;
    divergence_profile_t substitutions_only;
    substitutions_only.indel_share = 0;
    substitutions_only.cpg_decay = 0;
    for (const auto& age : ages)
        out.push_back({age.name, diverge(root, age.from_root, rng, substitutions_only), age.min_divergence,
                       age.max_divergence, age.weight});
    return out;
}

// About 300 bases with its tail; GC-rich like Alu; most copies whole.
inline interspersed_family_t make_alu_like(const markov_chain_t& chain, rng_t& rng) {
    const std::string root = draw_consensus(chain, 0.54, 282, rng);
    return {element_class::alu_like, "alu_like",
            make_subfamilies(root, {{"young", 0.03, 0.02, 0.05, 0.10},
                                    {"middle", 0.05, 0.04, 0.09, 0.30},
                                    {"old", 0.08, 0.08, 0.14, 0.35},
                                    {"oldest", 0.12, 0.13, 0.20, 0.25}},
                             rng),
            0.80, 150, 40, 8, 35};
}

// About 6 kb, AT-rich like L1; nearly all copies lose a part of their 5' end
// (reverse transcription rarely runs to the end).
inline interspersed_family_t make_l1_like(const markov_chain_t& chain, rng_t& rng) {
    const std::string root = draw_consensus(chain, 0.40, 6000, rng);
    return {element_class::l1_like, "l1_like",
            make_subfamilies(root, {{"young", 0.02, 0.02, 0.06, 0.10},
                                    {"middle", 0.05, 0.05, 0.10, 0.25},
                                    {"old", 0.09, 0.09, 0.15, 0.35},
                                    {"oldest", 0.13, 0.14, 0.20, 0.30}},
                             rng),
            0.05, 900, 150, 10, 40};
}

inline std::size_t copy_length(const interspersed_family_t& family, std::size_t consensus_length, rng_t& rng) {
    if (rng.chance(family.full_length_share)) return consensus_length;
    const std::size_t length = family.min_length + rng.exponential(family.truncated_mean);
    return std::min(length, consensus_length);
}

// One copy: the 3' part of a subfamily consensus plus an A tail, diverged and
// placed on a random strand.
inline element_t draw_interspersed(const interspersed_family_t& family, rng_t& rng) {
    std::vector<double> weights;
    for (const auto& sub : family.subfamilies) weights.push_back(sub.weight);
    const subfamily_t& sub = family.subfamilies[pick_weighted(weights, rng)];
    const std::size_t length = copy_length(family, sub.consensus.size(), rng);
    std::string source = sub.consensus.substr(sub.consensus.size() - length);
    source.append(rng.between(family.poly_a_min, family.poly_a_max), 'A');
    element_t copy;
    copy.kind = family.kind;
    copy.label = family.name + ":" + sub.name;
    copy.divergence = rng.between_real(sub.min_divergence, sub.max_divergence);
    copy.seq = diverge(source, copy.divergence, rng);
    copy.reverse = rng.chance(0.5);
    if (copy.reverse) copy.seq = reverse_complement(copy.seq);
    return copy;
}

}  // namespace synth
