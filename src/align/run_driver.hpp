// The align run after its options: index loading, the SAM header, the worker
// threads, the timing and count lines, and the run's exit status.
#pragma once

#include <zlib.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "align/align_run.hpp"
#include "align/params.hpp"

// start -> name; when chromosomes share a start (a zero-length one), the first
// in name order keeps the entry.
std::map<long long, std::string> build_chr_by_start(const std::map<std::string, long long>& chr_starts);

// The end-of-run warnings about reads too short to align (under -l, or under
// the k-mer size of the index): one line each, none when there were none.
void report_short_reads(const pike_params_t& params, std::ostream& out);

// The command line of the @PG line: the program's name, "align" and every
// argument after it (the index first), one space apart. A header field ends
// at a tab and the line at a newline, so a control character in an argument
// is written as an escape: \t, \n, \r, or \x and two hex digits.
std::string sam_command_line(const std::vector<std::string>& align_args);

// The SAM header of a run whose genome and chromosome tables are loaded;
// align_args are the arguments after "align" (the index first), for the @PG line.
std::string sam_header(const pike_params_t& params, const std::vector<std::string>& align_args);

// Loads the index open on in into the bound run: genome, chromosome tables and
// search tables, with the loader's messages. The SAM header goes to sam_out
// (unless null) as soon as the chromosomes are known, so an index refused
// after that point still leaves it written. Returns 0 or the exit status.
int load_run_index(align_run_t& run, gzFile in, std::ostream* sam_out);

// Runs the alignment set up by read_align_options; returns the exit status:
// that of the first failure the workers reported, after the records they
// aligned before it have been written.
int run_alignment(align_run_t& run);
