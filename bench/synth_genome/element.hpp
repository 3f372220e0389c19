// What the generator lays down, and the classes it counts them in.
#pragma once

#include <array>
#include <string>

namespace synth {

enum class element_class : int {
    background,
    alu_like,
    l1_like,
    microsatellite,
    minisatellite,
    low_complexity,
    satellite,
    segdup,
    n_gap,
};
inline constexpr int class_count = 9;

inline constexpr std::array<const char*, class_count> class_names = {
    "background", "alu_like", "l1_like", "microsatellite", "minisatellite",
    "low_complexity", "satellite", "segdup", "n_gap"};

inline int class_index(element_class c) { return static_cast<int>(c); }

// One stretch of the genome: its bases on the forward strand of the
// chromosome and what it is a copy of.
struct element_t {
    element_class kind = element_class::background;
    std::string seq;
    std::string label;        // family and subfamily, or the kind of copy
    double divergence = 0;    // from its consensus or source
    bool reverse = false;     // laid down on the reverse strand
};

}  // namespace synth
