// Small fixtures shared by the tests of the mutation and checking commands.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace truth_fixtures {

// Standard error without the five banner lines.
std::string after_banner(const std::string& err);

// Random upper-case ACGT text of the given length, the same for the same seed.
std::string random_bases(size_t length, unsigned seed);

// FASTA text of the chromosomes with lines of 60 characters.
std::string fasta_text(const std::map<std::string, std::string>& chromosomes);

// Chromosome name -> sequence of a FASTA text (lines joined).
std::map<std::string, std::string> parse_fasta(const std::string& text);

// Makes path a link to /dev/full, so that every write to it fails.
void link_to_full_device(const std::string& path);

struct closed_pipe_run {
  int status = -1;  // exit status, or 128 + signal number
  std::string err;  // standard error
};

// Runs the program (command first) with standard output on a pipe whose
// reading end is already closed, as after `| head` has gone.
closed_pipe_run run_with_closed_stdout(const std::vector<std::string>& args);

}  // namespace truth_fixtures
