// The repeat landscape: how much of a chromosome's sequence each class of
// element should cover, turned into the rates of a stream that alternates a
// stretch of background with one element.
#pragma once

#include <array>
#include <functional>

#include "element.hpp"
#include "random.hpp"

namespace synth {

// Target shares of the sequence regions (not of the N gaps or the satellite
// arrays beside centromeres, which the layout places); the background takes
// the rest.
struct landscape_t {
    std::array<double, class_count> share{};
};

inline landscape_t placed_landscape() {
    landscape_t l;
    l.share[class_index(element_class::alu_like)] = 0.10;
    l.share[class_index(element_class::l1_like)] = 0.15;
    l.share[class_index(element_class::microsatellite)] = 0.010;
    l.share[class_index(element_class::minisatellite)] = 0.008;
    l.share[class_index(element_class::low_complexity)] = 0.006;
    l.share[class_index(element_class::segdup)] = 0.05;
    return l;
}

// Unplaced contigs of real assemblies are mostly duplicated and repeat-rich.
inline landscape_t unplaced_landscape() {
    landscape_t l = placed_landscape();
    l.share[class_index(element_class::minisatellite)] = 0.03;
    l.share[class_index(element_class::segdup)] = 0.35;
    return l;
}

// Chance of each class per element and the mean background stretch between
// elements. With f the target shares and m the mean element lengths, class c
// comes with chance q = K f / m (K = 1 / sum f / m) and the stretch has mean
// K (1 - sum f), so that c covers K f / (stretch + K sum f) = f.
struct event_rates_t {
    std::array<double, class_count> pick{};
    double background_mean = 0;
};

using mean_length_t = std::function<double(element_class)>;

inline event_rates_t event_rates(const landscape_t& landscape, const mean_length_t& mean_length) {
    event_rates_t rates;
    double per_base = 0, covered = 0;
    for (int c = 0; c < class_count; ++c) {
        if (landscape.share[c] <= 0) continue;
        per_base += landscape.share[c] / mean_length(static_cast<element_class>(c));
        covered += landscape.share[c];
    }
    const double k = 1 / per_base;
    for (int c = 0; c < class_count; ++c)
        if (landscape.share[c] > 0) rates.pick[c] = k * landscape.share[c] / mean_length(static_cast<element_class>(c));
    rates.background_mean = k * (1 - covered);
    return rates;
}

// Mean length of what a draw function yields, from a fixed number of draws.
template <typename Draw>
double sampled_mean_length(Draw draw, rng_t& rng, int draws = 2000) {
    double sum = 0;
    for (int i = 0; i < draws; ++i) sum += static_cast<double>(draw(rng).seq.size());
    return sum / draws;
}

}  // namespace synth
