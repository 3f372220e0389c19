// Sampling and format helpers: the sampling step of sample_reads, open to tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Draws n records uniformly from inputs[0] (reservoir over record numbers,
// Mersenne Twister seeded 0) and writes them in file order to prefix.fq, or,
// with a second input, the same record numbers of both files to prefix_1.fq
// and prefix_2.fq. The sampled records stay in memory up to memory_limit
// bytes; past that a regular first file is read a second time. Prints its
// message and returns the command's exit status.
int sample_to_files(uint64_t n, const std::vector<std::string>& inputs, const std::string& prefix,
                    uint64_t memory_limit);
