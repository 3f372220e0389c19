// Divergence of a copy from its source: substitutions (transitions twice as
// common as transversions, as in mammals) and small insertions and deletions.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "bases.hpp"
#include "random.hpp"

namespace synth {

struct divergence_profile_t {
    double indel_share = 0.12;      // of all events; the rest are substitutions
    double transition_share = 2.0 / 3;
    double indel_extend = 0.45;     // chance that an indel grows by one more base
    int max_indel = 12;
    // CpG sites mutate about ten times faster than other sites (methylated C
    // decays to T), so a copy loses its CpGs with the chance cpg_decay times
    // its divergence.
    double cpg_decay = 10;
};

// Each CpG turns into TpG or CpA with the chance p.
inline void decay_cpg(std::string& seq, double p, rng_t& rng) {
    for (std::size_t i = 0; i + 1 < seq.size(); ++i) {
        if (seq[i] != 'C' || seq[i + 1] != 'G' || !rng.chance(p)) continue;
        if (rng.chance(0.5)) seq[i] = 'T';
        else seq[i + 1] = 'A';
    }
}

inline char substitute(char base, bool transition, rng_t& rng) {
    const int code = base_code(base);
    if (code < 0) return base;
    if (transition) return base_letter[code ^ 2];  // A<->G, C<->T
    static constexpr int transversions[4][2] = {{1, 3}, {0, 2}, {1, 3}, {0, 2}};
    return base_letter[transversions[code][rng.below(2)]];
}

inline int indel_length(const divergence_profile_t& profile, rng_t& rng) {
    int length = 1;
    while (length < profile.max_indel && rng.chance(profile.indel_extend)) ++length;
    return length;
}

// A copy of `source` with events at the given rate per base. The gaps between
// events are drawn directly, so the cost is one draw per event, not per base.
inline std::string diverge(std::string_view source, double rate, rng_t& rng,
                           const divergence_profile_t& profile = {}) {
    if (rate <= 0) return std::string(source);
    std::string out;
    out.reserve(source.size() + source.size() / 16 + 16);
    std::size_t at = 0;
    while (at < source.size()) {
        const std::size_t next_event = at + rng.geometric(rate);
        if (next_event >= source.size()) {
            out.append(source.substr(at));
            break;
        }
        out.append(source.substr(at, next_event - at));
        at = next_event;
        if (!rng.chance(profile.indel_share)) {
            out.push_back(substitute(source[at], rng.chance(profile.transition_share), rng));
            ++at;
        } else if (rng.chance(0.5)) {
            const int length = indel_length(profile, rng);
            for (int i = 0; i < length; ++i) out.push_back(base_letter[rng.below(4)]);
            out.push_back(source[at]);
            ++at;
        } else {
            at += indel_length(profile, rng);
        }
    }
    if (profile.cpg_decay > 0) decay_cpg(out, std::min(0.95, profile.cpg_decay * rate), rng);
    return out;
}

}  // namespace synth
