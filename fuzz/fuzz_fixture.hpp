// The tiny reference the align targets run on: fuzz/data/tiny_ref.fa (two
// chromosomes of lambda phage, a run of N, a lower-case stretch and a repeat
// shared by both), indexed once per process, and a few simulated read pairs.
#pragma once

#include <string>

namespace fuzz_support {

struct tiny_fixture {
  std::string reference;     // FASTA of the reference
  std::string index_all;     // index of every 12-mer (mode 0)
  std::string index_spaced;  // sampled spaced and contiguous 14-mers (mode 3)
  std::string reads1;        // mate 1 of the simulated pairs (FASTQ)
  std::string reads2;        // mate 2
  std::string reads1_gz;     // mate 1 gzip-compressed
};

// Built on first use, before any input scope is open.
const tiny_fixture& fixture();

// The mismatch-count table the loaded genomes point at.
unsigned char* mismatch_table();

}  // namespace fuzz_support
