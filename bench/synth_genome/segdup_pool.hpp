// Segmental duplications: windows of sequence already written are kept as
// donors, and later copies are drawn from them. The pool holds a bounded
// number of bases, so memory stays flat however large the genome.
#pragma once

#include <string>
#include <vector>

#include "element.hpp"
#include "mutation.hpp"
#include "random.hpp"

namespace synth {

struct donor_t {
    std::string seq;
    int chromosome;  // where the source lies
};

class segdup_pool_t {
public:
    explicit segdup_pool_t(std::size_t capacity_bases) : capacity_(capacity_bases) {}

    bool empty() const { return donors_.empty(); }

    // When the pool is full a random donor makes room, so old and new
    // sources stay mixed.
    void offer(std::string seq, int chromosome, rng_t& rng) {
        while (!donors_.empty() && bases_ + seq.size() > capacity_) {
            const std::size_t victim = rng.below(donors_.size());
            bases_ -= donors_[victim].seq.size();
            donors_[victim] = std::move(donors_.back());
            donors_.pop_back();
        }
        bases_ += seq.size();
        donors_.push_back({std::move(seq), chromosome});
    }

    // A copy of a donor from this chromosome with the given chance (when it
    // has one), otherwise from any; diverged by 1 to 5 % and inverted in
    // some cases. The pool must not be empty.
    element_t draw_copy(int chromosome, double same_chromosome_share, rng_t& rng) const {
        const donor_t& donor = pick(chromosome, rng.chance(same_chromosome_share), rng);
        element_t e;
        e.kind = element_class::segdup;
        e.divergence = rng.between_real(0.01, 0.05);
        e.seq = diverge(donor.seq, e.divergence, rng);
        e.reverse = rng.chance(0.4);
        if (e.reverse) e.seq = reverse_complement(e.seq);
        e.label = std::string(donor.chromosome == chromosome ? "segdup:intra" : "segdup:inter") +
                  (e.reverse ? ":inverted" : ":direct");
        return e;
    }

private:
    const donor_t& pick(int chromosome, bool same_chromosome, rng_t& rng) const {
        if (same_chromosome) {
            std::vector<std::size_t> local;
            for (std::size_t i = 0; i < donors_.size(); ++i)
                if (donors_[i].chromosome == chromosome) local.push_back(i);
            if (!local.empty()) return donors_[local[rng.below(local.size())]];
        }
        return donors_[rng.below(donors_.size())];
    }

    std::size_t capacity_;
    std::size_t bases_ = 0;
    std::vector<donor_t> donors_;
};

}  // namespace synth
