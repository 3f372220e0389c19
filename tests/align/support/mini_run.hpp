// A complete, bound align run over a small reference: the chromosomes are
// written as FASTA, indexed by the index builder and loaded by the run's own
// loader, exactly as the align command would have them. Index files are kept
// for the life of the test binary, so fixtures that rebuild the same run per
// test only load it again.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "align/align_run.hpp"

namespace testing_support {

struct mini_run : align_run_t {
  unsigned char* table = mm_table.data();  // the run's mismatch-count table

  // chroms: (name, sequence) in file order; k and mode as for the index
  // command (in the spaced modes the window is k + 4). Fails the test (and
  // throws) when the index cannot be built or loaded.
  mini_run(const std::vector<std::pair<std::string, std::string>>& chroms, int k, int mode = 0);
};

// A reproducible random DNA string.
std::string random_dna(size_t n, uint64_t seed);

// Reverse complement of a DNA string.
std::string revcomp(std::string s);

}  // namespace testing_support
