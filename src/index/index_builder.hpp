// The index command's building blocks, apart from its argument handling: the
// settings of one build and the whole build from reference to file.
#pragma once

#include <cstdint>
#include <string>

#include "cli/progress.hpp"

// Settings of one index build.
struct index_build_t {
  std::string genome_file;                      // FASTA reference
  std::string output_file;                      // index file to write
  int k = 0;                                    // k-mer size (informative bases of a spaced seed)
  int mode = 1;                                 // index mode 0 to 4
  int gzip_level = 1;                           // zlib compression level of the stream
  int gzip_strategy = 0;                        // zlib strategy (0: Z_DEFAULT_STRATEGY)
  unsigned threads = 1;                         // threads for scanning, sorting and compression
  uint64_t segment_length = uint64_t{1} << 20;  // bases per piece of scanning work
  uint64_t layout_stretch = uint64_t{1} << 18;  // entries per piece of group layout work
  size_t gzip_block_size = size_t{1} << 16;     // uncompressed bytes per independently compressed block
  progress_style progress = progress_style::off;  // how the phases are reported while they run
};

// Threads an index build uses on this machine.
unsigned index_build_threads();

// Builds the index with the messages of the index command; returns its exit status.
int build_index(const index_build_t& build);
