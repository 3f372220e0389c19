/*
 * Holds the program's name, version and general usage text, and the checks that turn a failed
 * write to standard output into an exit status. A command that prints results calls
 * report_broken_pipe before writing and finish_stdout at the end, passing its own status through.
 */
#include "cli/program.hpp"

#include <cmath>
#include <cstdlib>
#include <csignal>
#include <iostream>

const std::string PROG_NAME = "dunmere-basic";
const std::string BUILD = "0.5-r123";
const double LOG_2 = std::log(2.0);

std::string version_line() { return "Version: " + BUILD; }

void print_banner() {
  // Standard error keeps the banner out of results that are piped from standard output.
  std::cerr << "**" << PROG_NAME << "\n"
            << version_line() << "\n"
            << "https://dunmere.org/basic\n"
            << "https://github.com/dunmere/dunmere-basic\n"
            << "\n";
}

void print_usage_and_exit() {
  write_general_usage(std::cerr);
  std::cerr.flush();
  // Runs atexit handlers and static destructors, but not the destructors of locals in the calling
  // functions.
  std::exit(2);
}

// This list is kept by hand, apart from the dispatcher's table: a command added there doesn't
// appear here by itself.
void write_general_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME << " <option>\n"
      << "Options:\n"
      << "-== Main ==-\n"
      << "  index          -- Index the reference\n"
      << "  align          -- Align reads to generate SAM file\n"
      << "\n"
      << "-== Benchmarking ==-\n"
      << "  random_genome  -- Generate a new genome file with random mutations\n"
      << "  gap_reads      -- Generate random reads from the genome (output in FASTQ)\n"
      << "  single_reads   -- Generate random reads from the genome, better, single (output in FASTQ)\n"
      << "  pair_reads     -- Generate random reads from the genome, better, paired-end (output in FASTQ)\n"
      << "  check_single   -- Check the alignment in SAM format (names from genome_reads, needs map)\n"
      << "  check_pair     -- Check the alignment of paired-end reads in SAM format (names from genome_reads, needs map)\n"
      << "  check_edits    -- Check the edits found in VCF file are in the correct locations (needs .edit)\n"
      << "\n"
      << "-== Useful Tools ==-\n"
      << "  raw2fasta      -- Convert RAW reads to FASTA format\n"
      << "  subseq         -- Extract a region from a single chromosome FASTA file\n"
      << "  qual_convert   -- Convert the quality of FASTQ files\n"
      << "  fastq_trim     -- Trim BWA style [not implemented yet]\n"
      << "  fastq_filter   -- Only output reads with a percentage of bases above a certain quality\n"
      << "  fq_len_filter  -- Reject reads less than some length\n"
      << "  fastq_stats    -- Get some statistics from the FASTQ file\n"
      << "  merge_sam      -- Concatenate two SAM files, not BAM\n"
      << "  sample_reads   -- Randomly select some reads from a FASTQ file\n";
}

// With the signal ignored, a write to a closed pipe fails with EPIPE and sets the stream's error
// state, which finish_stdout tests. The setting holds for the whole process.
void report_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

int finish_stdout(int status) {
  // Buffered bytes may meet a full disk only now, so the flush has to come before the test. The
  // error state is sticky, so an earlier failed write is caught too.
  std::cout.flush();
  if (std::cout.good()) return status;
  std::cerr << "ERROR: Cannot write to standard output\n";
  return 1;
}
