// The background model: a Markov chain of fixed order trained on real
// genomes, then bent towards a human-like composition (CpG depletion and a
// chosen GC share) and turned into integer thresholds for fast sampling.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

#include "bases.hpp"
#include "random.hpp"

namespace synth {

// Counts of (order + 1)-mers on both strands, so the chain is the same on
// either strand as real genomes nearly are.
class kmer_counts_t {
public:
    explicit kmer_counts_t(int order)
        : order_(order), word_mask_((1u << (2 * (order + 1))) - 1), counts_(std::size_t{1} << (2 * (order + 1))) {}

    int order() const { return order_; }
    uint64_t count(uint32_t word) const { return counts_[word]; }
    uint64_t total() const { return total_; }

    void push(char c) {
        const int code = base_code(c);
        if (code < 0) {
            filled_ = 0;
            return;
        }
        forward_ = ((forward_ << 2) | static_cast<uint32_t>(code)) & word_mask_;
        reverse_ = (reverse_ >> 2) | (static_cast<uint32_t>(3 - code) << (2 * order_));
        if (filled_ < order_ + 1) ++filled_;
        if (filled_ == order_ + 1) {
            ++counts_[forward_];
            ++counts_[reverse_];
            total_ += 2;
        }
    }

    // A new record must not continue the words of the last one.
    void break_words() { filled_ = 0; }

private:
    int order_;
    uint32_t word_mask_;
    std::vector<uint64_t> counts_;
    uint64_t total_ = 0;
    int filled_ = 0;
    uint32_t forward_ = 0, reverse_ = 0;
};

// Adds the sequence of every record of a FASTA file (plain or gzip, read
// through zlib, so a pipe serves too). False with a message on failure.
inline bool count_fasta(const std::string& path, kmer_counts_t& counts, std::string& error) {
    gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = "cannot open training genome " + path;
        return false;
    }
    gzbuffer(in, 1 << 20);
    std::vector<char> buffer(1 << 20);
    bool line_start = true, in_header = false;
    int got;
    while ((got = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
        for (int i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                line_start = true;
                in_header = false;
                continue;
            }
            if (line_start && c == '>') {
                in_header = true;
                counts.break_words();
            }
            line_start = false;
            if (!in_header && c != '\r') counts.push(c);
        }
    }
    int status = Z_OK;
    const char* message = gzerror(in, &status);
    const bool ok = got == 0 && (status == Z_OK || status == Z_STREAM_END);
    if (!ok) error = "cannot read training genome " + path + ": " + message;
    gzclose(in);
    return ok;
}

// Probabilities of the next base for each context of `order` bases, the
// newest base in the lowest two bits.
class markov_chain_t {
public:
    // Laplace-smoothed estimate from the counts.
    explicit markov_chain_t(const kmer_counts_t& counts) : order_(counts.order()), next_(contexts()) {
        for (uint32_t context = 0; context < contexts(); ++context) {
            double sum = 0;
            for (int b = 0; b < 4; ++b) sum += static_cast<double>(counts.count((context << 2) | b)) + 1;
            for (int b = 0; b < 4; ++b) next_[context][b] = (static_cast<double>(counts.count((context << 2) | b)) + 1) / sum;
        }
    }

    int order() const { return order_; }
    uint32_t contexts() const { return 1u << (2 * order_); }
    const std::array<double, 4>& next(uint32_t context) const { return next_[context]; }

    // Makes G after C rarer by the factor, as methylation decay does in
    // mammals; the reverse strand's CpG is the same dinucleotide.
    markov_chain_t with_cpg_factor(double factor) const {
        markov_chain_t out = *this;
        for (uint32_t context = 0; context < contexts(); ++context) {
            if ((context & 3) == 1) out.next_[context][2] *= factor;
            out.normalise(context);
        }
        return out;
    }

    // The chain whose stationary GC share is the target: C and G are weighted
    // by one common factor, found by bisection.
    markov_chain_t with_gc(double target) const {
        double lo = -5, hi = 5;
        for (int step = 0; step < 40; ++step) {
            const double mid = (lo + hi) / 2;
            (weighted_gc(std::exp(mid)).stationary().gc() < target ? lo : hi) = mid;
        }
        return weighted_gc(std::exp((lo + hi) / 2));
    }

    // The chain whose CpG count over the expected (C share times G share),
    // at the given GC share, is the target: the CpG factor found by bisection.
    markov_chain_t with_cpg_ratio(double target, double at_gc) const {
        double lo = -6, hi = 1;
        for (int step = 0; step < 30; ++step) {
            const double mid = (lo + hi) / 2;
            (with_cpg_factor(std::exp(mid)).with_gc(at_gc).stationary().cpg_ratio() < target ? lo : hi) = mid;
        }
        return with_cpg_factor(std::exp((lo + hi) / 2));
    }

    // Base and CpG shares of a long run of the chain.
    struct stationary_t {
        double c = 0, g = 0, cpg = 0;
        double gc() const { return c + g; }
        double cpg_ratio() const { return cpg / (c * g); }
    };

    // By power iteration over the contexts.
    stationary_t stationary() const {
        std::vector<double> share(contexts(), 1.0 / contexts()), next_share(contexts());
        const uint32_t mask = contexts() - 1;
        for (int step = 0; step < 80; ++step) {
            std::fill(next_share.begin(), next_share.end(), 0.0);
            for (uint32_t context = 0; context < contexts(); ++context)
                for (uint32_t b = 0; b < 4; ++b)
                    next_share[((context << 2) | b) & mask] += share[context] * next_[context][b];
            share.swap(next_share);
        }
        stationary_t out;
        for (uint32_t context = 0; context < contexts(); ++context) {
            out.c += share[context] * next_[context][1];
            out.g += share[context] * next_[context][2];
            if ((context & 3) == 1) out.cpg += share[context] * next_[context][2];
        }
        return out;
    }

private:
    markov_chain_t weighted_gc(double weight) const {
        markov_chain_t out = *this;
        for (uint32_t context = 0; context < contexts(); ++context) {
            out.next_[context][1] *= weight;
            out.next_[context][2] *= weight;
            out.normalise(context);
        }
        return out;
    }

    void normalise(uint32_t context) {
        double sum = 0;
        for (double p : next_[context]) sum += p;
        for (double& p : next_[context]) p /= sum;
    }

    int order_;
    std::vector<std::array<double, 4>> next_;
};

// A chain as cumulative 32-bit thresholds: one draw and three compares per base.
class markov_sampler_t {
public:
    explicit markov_sampler_t(const markov_chain_t& chain)
        : mask_(chain.contexts() - 1), thresholds_(chain.contexts()) {
        for (uint32_t context = 0; context < chain.contexts(); ++context) {
            double cumulative = 0;
            for (int b = 0; b < 3; ++b) {
                cumulative += chain.next(context)[b];
                thresholds_[context][b] = static_cast<uint64_t>(std::llround(std::min(cumulative, 1.0) * 0x1.0p32));
            }
        }
    }

    // Appends n bases; `context` carries the chain across calls.
    void emit(std::string& out, std::size_t n, uint32_t& context, rng_t& rng) const {
        const std::size_t start = out.size();
        out.resize(start + n);
        uint64_t bits = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if ((i & 1) == 0) bits = rng.next();
            const uint64_t u = (i & 1) ? bits >> 32 : bits & 0xffffffffu;
            const auto& t = thresholds_[context];
            const uint32_t b = (u >= t[0]) + (u >= t[1]) + (u >= t[2]);
            out[start + i] = base_letter[b];
            context = ((context << 2) | b) & mask_;
        }
    }

private:
    uint32_t mask_;
    std::vector<std::array<uint64_t, 3>> thresholds_;
};

// A consensus sequence for a repeat family, from the chain bent to its GC share.
inline std::string draw_consensus(const markov_chain_t& chain, double gc, std::size_t length, rng_t& rng) {
    const markov_sampler_t sampler(chain.with_gc(gc));
    std::string seq;
    uint32_t context = 0;
    sampler.emit(seq, length, context, rng);
    return seq;
}

}  // namespace synth
