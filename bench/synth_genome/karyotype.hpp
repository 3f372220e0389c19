// The chromosome set: 22 autosomes, X and Y with the relative sizes and
// centromere positions of the human assembly, plus small unplaced contigs;
// each chromosome is a row of regions (sequence, N gaps, satellite arrays).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "random.hpp"

namespace synth {

enum class region_kind { sequence, gap, satellite };

struct region_t {
    region_kind kind;
    uint64_t length;
};

struct chromosome_plan_t {
    std::string name;
    bool unplaced = false;
    std::vector<region_t> regions;

    uint64_t length() const {
        uint64_t sum = 0;
        for (const auto& r : regions) sum += r.length;
        return sum;
    }
};

struct human_chromosome_t {
    const char* name;
    double length_mb;      // of the human assembly
    double centromere_mb;  // position of the centromere
    double block_mb;       // large N block: acrocentric short arm or heterochromatin
    enum { none, short_arm, after_centromere, distal } block_at;
};

inline constexpr std::array<human_chromosome_t, 24> human_chromosomes = {{
    {"chr1", 248.96, 123.4, 3, human_chromosome_t::after_centromere},
    {"chr2", 242.19, 93.9, 0, human_chromosome_t::none},
    {"chr3", 198.30, 90.9, 0, human_chromosome_t::none},
    {"chr4", 190.21, 50.0, 0, human_chromosome_t::none},
    {"chr5", 181.54, 48.8, 0, human_chromosome_t::none},
    {"chr6", 170.81, 59.8, 0, human_chromosome_t::none},
    {"chr7", 159.35, 60.1, 0, human_chromosome_t::none},
    {"chr8", 145.14, 45.2, 0, human_chromosome_t::none},
    {"chr9", 138.39, 43.0, 10, human_chromosome_t::after_centromere},
    {"chr10", 133.80, 39.8, 0, human_chromosome_t::none},
    {"chr11", 135.09, 53.4, 0, human_chromosome_t::none},
    {"chr12", 133.28, 35.5, 0, human_chromosome_t::none},
    {"chr13", 114.36, 17.7, 16, human_chromosome_t::short_arm},
    {"chr14", 107.04, 17.2, 16, human_chromosome_t::short_arm},
    {"chr15", 101.99, 19.0, 17, human_chromosome_t::short_arm},
    {"chr16", 90.34, 36.8, 3, human_chromosome_t::after_centromere},
    {"chr17", 83.26, 25.1, 0, human_chromosome_t::none},
    {"chr18", 80.37, 18.5, 0, human_chromosome_t::none},
    {"chr19", 58.62, 26.2, 0, human_chromosome_t::none},
    {"chr20", 64.44, 28.1, 0, human_chromosome_t::none},
    {"chr21", 46.71, 12.0, 5, human_chromosome_t::short_arm},
    {"chr22", 50.82, 15.0, 10, human_chromosome_t::short_arm},
    {"chrX", 156.04, 60.6, 0, human_chromosome_t::none},
    {"chrY", 57.23, 10.4, 30, human_chromosome_t::distal},
}};

struct karyotype_settings_t {
    double unplaced_share = 0.005;    // of the genome, in small contigs
    int unplaced_contigs = 40;
    double telomere_gap = 10000;      // N at each chromosome end (fixed, not scaled)
    double centromere_gap_mb = 2.0;   // scaled with the genome
    double satellite_flank_mb = 0.3;  // satellite array on each side of a centromere, scaled
    double small_gap_spacing = 4e6;   // one small gap per this many bases of an arm
};

inline double human_total_mb() {
    double sum = 0;
    for (const auto& c : human_chromosomes) sum += c.length_mb;
    return sum;
}

// Sizes in the proportions of the weights, summing exactly to the total.
inline std::vector<uint64_t> split_in_proportion(uint64_t total, const std::vector<double>& weights) {
    double sum = 0;
    for (double w : weights) sum += w;
    std::vector<uint64_t> out;
    uint64_t given = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const uint64_t size = i + 1 == weights.size() ? total - given
                                                      : static_cast<uint64_t>(static_cast<double>(total) * weights[i] / sum);
        out.push_back(size);
        given += size;
    }
    return out;
}

// Mostly short gaps of unknown size (100 N), some of a few kb, some of a
// clone's length.
inline uint64_t small_gap_length(rng_t& rng) {
    const double u = rng.uniform();
    if (u < 0.5) return 100;
    if (u < 0.8) return rng.log_uniform(1000, 10000);
    return 50000;
}

// An arm of sequence cut by small gaps at random places; a gap never takes
// more than a quarter of the piece it cuts.
inline void add_arm(std::vector<region_t>& regions, uint64_t length, const karyotype_settings_t& settings, rng_t& rng) {
    const uint64_t gaps = static_cast<uint64_t>(static_cast<double>(length) / settings.small_gap_spacing + rng.uniform());
    std::vector<uint64_t> cuts;
    for (uint64_t i = 0; i < gaps; ++i) cuts.push_back(rng.below(length + 1));
    std::sort(cuts.begin(), cuts.end());
    uint64_t at = 0;
    for (uint64_t cut : cuts) {
        if (cut < at) continue;
        const uint64_t gap = small_gap_length(rng);
        if (gap * 4 > cut - at || cut + gap > length) continue;
        regions.push_back({region_kind::sequence, cut - at});
        regions.push_back({region_kind::gap, gap});
        at = cut + gap;
    }
    if (length > at) regions.push_back({region_kind::sequence, length - at});
}

inline uint64_t scaled(double mb, double scale) { return static_cast<uint64_t>(mb * 1e6 * scale); }

// telomere, short arm, satellite, centromere, satellite, long arm, telomere;
// the large N block where the chromosome has one. Chromosomes too small for
// that shape are sequence between the telomeres.
inline chromosome_plan_t plan_placed(const human_chromosome_t& human, uint64_t length, double scale,
                                     const karyotype_settings_t& settings, rng_t& rng) {
    chromosome_plan_t plan{human.name, false, {}};
    const uint64_t telomere = std::min<uint64_t>(static_cast<uint64_t>(settings.telomere_gap), length / 50);
    const uint64_t centromere = scaled(settings.centromere_gap_mb, scale);
    const uint64_t satellite = scaled(settings.satellite_flank_mb, scale);
    const uint64_t block = scaled(human.block_mb, scale);
    const uint64_t centre = static_cast<uint64_t>(static_cast<double>(length) * human.centromere_mb / human.length_mb);
    const uint64_t fixed = 2 * telomere + 2 * satellite + centromere + block;
    const uint64_t before_arm = telomere + (human.block_at == human.short_arm ? block : 0);
    const int64_t p_arm = static_cast<int64_t>(centre) - static_cast<int64_t>(centromere / 2 + satellite + before_arm);
    const int64_t q_arm = static_cast<int64_t>(length) - static_cast<int64_t>(fixed) - p_arm;
    if (p_arm < 2000 || q_arm < 2000) {
        plan.regions = {{region_kind::gap, telomere}, {region_kind::sequence, length - 2 * telomere},
                        {region_kind::gap, telomere}};
        return plan;
    }
    auto& r = plan.regions;
    r.push_back({region_kind::gap, telomere});
    if (human.block_at == human.short_arm) r.push_back({region_kind::gap, block});
    add_arm(r, p_arm, settings, rng);
    r.push_back({region_kind::satellite, satellite});
    r.push_back({region_kind::gap, centromere});
    r.push_back({region_kind::satellite, satellite});
    if (human.block_at == human.after_centromere) r.push_back({region_kind::gap, block});
    add_arm(r, q_arm, settings, rng);
    if (human.block_at == human.distal) r.push_back({region_kind::gap, block});
    r.push_back({region_kind::gap, telomere});
    return plan;
}

inline std::vector<chromosome_plan_t> plan_karyotype(uint64_t genome_size, const karyotype_settings_t& settings,
                                                     rng_t& rng) {
    const int unplaced_count =
        static_cast<int>(std::clamp<uint64_t>(genome_size / 2500000, 4, static_cast<uint64_t>(settings.unplaced_contigs)));
    const uint64_t unplaced_total = static_cast<uint64_t>(static_cast<double>(genome_size) * settings.unplaced_share);
    const uint64_t placed_total = genome_size - unplaced_total;
    const double scale = static_cast<double>(placed_total) / (human_total_mb() * 1e6);

    std::vector<double> weights;
    for (const auto& c : human_chromosomes) weights.push_back(c.length_mb);
    const auto placed_sizes = split_in_proportion(placed_total, weights);
    std::vector<chromosome_plan_t> plans;
    for (std::size_t i = 0; i < human_chromosomes.size(); ++i)
        plans.push_back(plan_placed(human_chromosomes[i], placed_sizes[i], scale, settings, rng));

    std::vector<double> contig_weights;
    for (int i = 0; i < unplaced_count; ++i) contig_weights.push_back(rng.log_uniform(100, 3000));
    const auto contig_sizes = split_in_proportion(unplaced_total, contig_weights);
    for (int i = 0; i < unplaced_count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "chrUn_%03d", i + 1);
        plans.push_back({name, true, {{region_kind::sequence, contig_sizes[i]}}});
    }
    return plans;
}

}  // namespace synth
