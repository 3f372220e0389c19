// Read simulators: reads drawn from a genome whose names carry their true
// origin, so that an aligner's placements can be scored afterwards.
#pragma once

#include <map>
#include <string>

#include "seq/mt_random.hpp"

namespace read_sim {

// A loaded genome with the lookup from a genome position to its chromosome.
struct sim_genome_t {
  std::map<std::string, std::string> seqs;           // chromosome name -> sequence text as read
  std::map<std::string, long long> starts;           // chromosome name -> 1-based genome start
  std::map<long long, std::string> names_by_start;   // genome start -> name, empty chromosomes left out
  long long length = 0;                              // total number of bases
};

// Fills names_by_start from starts; an empty chromosome shares its start with
// the next one and could never hold a window, so it is left out.
void index_starts(sim_genome_t& genome);

// A stretch placed on one chromosome.
struct window_t {
  const std::string* chrom = nullptr;  // chromosome name
  const std::string* seq = nullptr;    // chromosome sequence
  long long pos = 0;                   // 1-based start within the chromosome
};

// Draws the start of a stretch of stretch_len bases; true when the window_len
// bases from there lie inside one chromosome. A genome shorter than the
// stretch offers no start and draws nothing.
bool draw_window(const sim_genome_t& genome, long long stretch_len, long long window_len, MT_random& rng,
                 window_t& window);

// n letters, each A, C, G or T by floor(4u) of one draw.
std::string rand_mer(long long n, MT_random& rng);

// Replaces the base by one of the three others, each equally likely.
void substitute(char& base, MT_random& rng);

// Error probability at a homopolymer boundary after a run of run_len bases.
double homopolymer_error(long long run_len);

// Applies the Ion Torrent homopolymer profile to window; `draw` yields the
// uniform numbers. The result may be shorter than window when bases drop out.
template <typename Draw>
std::string homopolymer_read(const std::string& window, Draw&& draw) {
  std::string read;
  if (window.empty()) return read;
  read.reserve(window.size() + 8);
  read.push_back(window[0]);
  long long run = 1;
  for (size_t i = 1; i < window.size(); ++i) {
    const char base = window[i];
    if (base == window[i - 1]) {
      read.push_back(base);
      ++run;
      continue;
    }
    const double e = homopolymer_error(run);
    if (draw() <= e) {
      if (draw() > 0.5) {
        read.push_back(window[i - 1]);  // overcall: one base too many in the run
        read.push_back(base);
      }
      // else undercall: the base is lost
    } else {
      read.push_back(base);
    }
    run = 1;
  }
  return read;
}

// Template length: 48 values (rand() + 1) * 2^-31 from the C library's
// generator summed into a near-normal draw; redrawn while below min_len.
// Returns -1 when max_tries draws in a row fall below min_len.
long long draw_template_length(double avg, double sd, long long min_len, long long max_tries);

// Settings of one pair_reads run.
struct pair_params_t {
  int len1 = 0;            // mate 1 length
  int len2 = 0;            // mate 2 length
  double p_mismatch = 0;   // per-base substitution probability
  double p_unmappable = 0; // probability that a pair is random bases
};

// One simulated pair, ready to write.
struct sim_pair_t {
  std::string mate1;       // as sequenced from the forward primer
  std::string mate2;       // reverse-complemented end of the fragment
  std::string chrom;       // "*" for a random pair
  long long pos = 0;       // fragment start in the chromosome (1-based)
  long long template_len = 0;
  int strand = 0;          // 1 when the fragment was reverse-complemented
};

// Draws one pair from a template of template_len bases: start, random or
// genomic fragment, strand, the two mates and their errors. False when the
// attempt is dropped (no usable window, or a mate holds a non-ACGT letter).
bool simulate_pair(const sim_genome_t& genome, long long template_len, const pair_params_t& params,
                   MT_random& rng, sim_pair_t& pair);

// "n;chrom:pos;pos2;T;strand/m" or "n;*:*;*;T;strand/m".
std::string pair_name(unsigned long long number, const sim_pair_t& pair, int len2, int mate);

}  // namespace read_sim
