// The align run after its options: index loading, the SAM header, the worker
// threads, the timing and count lines, and the run's exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "align/align_run.hpp"
#include "align/params.hpp"

// start -> name; when chromosomes share a start (a zero-length one), the first
// in name order keeps the entry.
std::map<long long, std::string> build_chr_by_start(const std::map<std::string, long long>& chr_starts);

// The SAM header of a run whose genome and chromosome tables are loaded;
// option_args are the arguments after the index name, for the @PG line.
std::string sam_header(const pike_params_t& params, const std::vector<std::string>& option_args);

// Runs the alignment set up by read_align_options; returns the exit status.
int run_alignment(align_run_t& run);
