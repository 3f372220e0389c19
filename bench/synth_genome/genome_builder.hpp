// Lays the chromosomes down one after another and streams them out: N gaps
// and satellite arrays where the plan puts them, and in the sequence regions
// background from the Markov chain of the current isochore alternating with
// repeat elements.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "element.hpp"
#include "interspersed.hpp"
#include "karyotype.hpp"
#include "landscape.hpp"
#include "markov_model.hpp"
#include "output.hpp"
#include "random.hpp"
#include "segdup_pool.hpp"
#include "tandem.hpp"

namespace synth {

// Isochores: long domains of a steady GC share; the levels and their weights
// follow the isochore families of the human genome (about 41 % GC overall).
struct isochore_level_t {
    double gc;
    double weight;
};

inline const std::vector<isochore_level_t>& isochore_levels() {
    static const std::vector<isochore_level_t> levels = {
        {0.35, 0.22}, {0.39, 0.35}, {0.43, 0.25}, {0.48, 0.11}, {0.53, 0.07}};
    return levels;
}

struct models_t {
    std::vector<markov_sampler_t> isochores;  // one per level of isochore_levels()
    interspersed_family_t alu_like, l1_like;
    satellite_family_t satellite;
};

struct segdup_settings_t {
    std::size_t pool_bases = 64u << 20;  // donors held at once
    double donor_spacing = 100000;       // mean distance between donor windows
    double min_length = 1000, max_length = 50000;
    double same_chromosome_share = 0.6;
};

struct sinks_t {
    fasta_writer_t& fasta;
    text_file_t* bed;  // null when no BED is asked for
    composition_t& composition;
};

class genome_builder_t {
public:
    genome_builder_t(const models_t& models, const segdup_settings_t& segdup, rng_t& rng, sinks_t sinks)
        : models_(models), segdup_(segdup), rng_(rng), sinks_(sinks), pool_(segdup.pool_bases) {
        until_donor_ = static_cast<int64_t>(rng_.exponential(segdup_.donor_spacing));
    }

    // Mean length of each kind of element, for the event rates.
    double mean_length(element_class kind, rng_t& rng) const {
        switch (kind) {
            case element_class::segdup:  // copies keep their donor's length
                return (segdup_.max_length - segdup_.min_length) / std::log(segdup_.max_length / segdup_.min_length);
            default:
                return sampled_mean_length([&](rng_t& r) { return draw(kind, 0, r); }, rng);
        }
    }

    void build(const chromosome_plan_t& plan, int chromosome, const event_rates_t& rates) {
        chromosome_ = chromosome;
        name_ = plan.name;
        position_ = 0;
        history_.clear();
        sinks_.fasta.start_record(plan.name);
        for (const auto& region : plan.regions) {
            if (region.length == 0) continue;
            switch (region.kind) {
                case region_kind::gap: lay_gap(region.length); break;
                case region_kind::satellite:
                    lay(draw_satellite_array(models_.satellite, region.length, rng_), region.length);
                    break;
                case region_kind::sequence: fill_sequence(region.length, rates); break;
            }
        }
        sinks_.composition.end_record();
    }

private:
    element_t draw(element_class kind, int chromosome, rng_t& rng) const {
        switch (kind) {
            case element_class::alu_like: return draw_interspersed(models_.alu_like, rng);
            case element_class::l1_like: return draw_interspersed(models_.l1_like, rng);
            case element_class::microsatellite: return draw_microsatellite(rng);
            case element_class::minisatellite: return draw_minisatellite(rng);
            case element_class::low_complexity: return draw_low_complexity(rng);
            case element_class::segdup: return pool_.draw_copy(chromosome, segdup_.same_chromosome_share, rng);
            default: return {};
        }
    }

    void fill_sequence(uint64_t length, const event_rates_t& rates) {
        const uint64_t end = position_ + length;
        while (position_ < end) {
            lay_background(std::min<uint64_t>(1 + rng_.exponential(rates.background_mean), end - position_));
            if (position_ == end) break;
            auto kind = static_cast<element_class>(pick_weighted(rates.pick, rng_));
            if (kind == element_class::segdup && pool_.empty()) {
                // Nothing written yet to copy from: the stretch stays background.
                lay_background(std::min<uint64_t>(rng_.log_uniform(segdup_.min_length, segdup_.max_length), end - position_));
                continue;
            }
            lay(draw(kind, chromosome_, rng_), end - position_);
        }
    }

    void lay_background(uint64_t length) {
        element_t e;
        while (e.seq.size() < length) {
            if (isochore_left_ == 0) start_isochore();
            const uint64_t take = std::min<uint64_t>(isochore_left_, length - e.seq.size());
            models_.isochores[isochore_].emit(e.seq, take, context_, rng_);
            isochore_left_ -= take;
        }
        lay(std::move(e), length);
    }

    void start_isochore() {
        std::vector<double> weights;
        for (const auto& level : isochore_levels()) weights.push_back(level.weight);
        isochore_ = pick_weighted(weights, rng_);
        isochore_left_ = rng_.log_uniform(2e5, 2e6);
    }

    void lay_gap(uint64_t length) {
        element_t e;
        e.kind = element_class::n_gap;
        e.label = "n_gap";
        e.seq.assign(length, 'N');
        lay(std::move(e), length);
    }

    // Writes the element, cut to the room left in its region.
    void lay(element_t e, uint64_t room) {
        if (e.seq.size() > room) e.seq.resize(room);
        if (e.seq.empty()) return;
        sinks_.fasta.append(e.seq);
        sinks_.composition.add_element(e.kind, e.seq);
        if (e.kind != element_class::background) write_bed(e);
        position_ += e.seq.size();
        if (e.kind != element_class::n_gap) remember(e.seq);
    }

    void write_bed(const element_t& e) {
        if (sinks_.bed == nullptr) return;
        char line[256];
        std::snprintf(line, sizeof line, "%s\t%llu\t%llu\t%s\t%d\t%c\n", name_.c_str(),
                      static_cast<unsigned long long>(position_),
                      static_cast<unsigned long long>(position_ + e.seq.size()), e.label.c_str(),
                      static_cast<int>(e.divergence * 1000 + 0.5),
                      e.kind == element_class::n_gap || e.kind == element_class::satellite ? '.' : e.reverse ? '-' : '+');
        sinks_.bed->write(line);
    }

    // Keeps the recent sequence of the chromosome and now and then hands a
    // window of it to the segmental duplication pool.
    void remember(const std::string& seq) {
        history_ += seq;
        const auto keep = static_cast<std::size_t>(segdup_.max_length);
        if (history_.size() > 4 * keep) history_.erase(0, history_.size() - 2 * keep);
        until_donor_ -= static_cast<int64_t>(seq.size());
        if (until_donor_ > 0) return;
        const std::size_t length = rng_.log_uniform(segdup_.min_length, segdup_.max_length);
        if (history_.size() < length) return;
        pool_.offer(history_.substr(history_.size() - length), chromosome_, rng_);
        until_donor_ = static_cast<int64_t>(rng_.exponential(segdup_.donor_spacing));
    }

    const models_t& models_;
    segdup_settings_t segdup_;
    rng_t& rng_;
    sinks_t sinks_;
    segdup_pool_t pool_;
    int chromosome_ = 0;
    std::string name_;
    uint64_t position_ = 0;
    uint32_t context_ = 0;  // of the background chain, carried across stretches
    int isochore_ = 0;
    uint64_t isochore_left_ = 0;
    std::string history_;
    int64_t until_donor_ = 0;
};

}  // namespace synth
