// Genome mutation for benchmarks: substitutions, deletions and insertions at
// given rates, written as a mutated FASTA, a list of mutations (.edits) and a
// position map from reference to mutated coordinates (.fa.map).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "tools/position_map.hpp"

// One line of a mutation list as the variant checker holds it.
struct edit_t {
  uint32_t pos = 0;      // the position column of the line
  bool found = false;    // set when a called variant matches this mutation
  std::string line;      // the whole line as read, trimmed
  int32_t del_len = 0;   // the length column of a DEL line, 0 for every other kind
};

struct mutation_rates_t {
  double p_snp = 0;          // chance that a base is substituted
  double p_gap = 0;          // chance that a deletion or insertion opens at a base
  double gap_len_param = 1;  // exponent g of the power law of gap lengths, P(L >= n) = n^(-1/g)
};

struct mutation_counts_t {
  uint64_t snps = 0;  // SNP lines written
  uint64_t dels = 0;  // DEL lines written
  uint64_t inss = 0;  // INS lines written
};

// A uniform number in [0, 1) per call.
using uniform_source = std::function<double()>;

// Gap length floor((1 - u)^(-g)) for a uniform u, kept within 1 .. 2^31 - 1.
int32_t gap_length(double u, double g);

// Mutates one chromosome: writes its sequence lines (not the header) to fa,
// its mutation lines to edits, and its position list to v.
void mutate_chromosome(const std::string& name, const std::string& seq, const mutation_rates_t& rates,
                       const uniform_source& draw, std::ostream& fa, std::ostream& edits, position_list_t& v,
                       mutation_counts_t& counts);
