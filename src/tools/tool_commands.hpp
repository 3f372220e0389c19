// The commands around the aligner: simulators, accuracy checkers, FASTQ/FASTA
// utilities and the alignment lab commands.
#pragma once

#include <ostream>

#include "cli/program.hpp"

// Declares the entry points of the commands and, further down, the writers of their usage texts.
// The commands share one signature, command_args in and int out, so a caller can hold them in one
// table and call them alike. A command and its usage text are tied only by name: the usage
// function is the command's name with _usage added, and a command added or renamed here needs the
// same change there.
int gap_reads(command_args args);
int pair_reads(command_args args);
int single_reads(command_args args);
int random_genome(command_args args);
int check_single(command_args args);
int check_pair(command_args args);
int check_edits(command_args args);
int raw2fasta(command_args args);
int affine_nw(command_args args);
int all_sw(command_args args);
int subseq(command_args args);
int qual_convert(command_args args);
int fastq_trim(command_args args);
int merge_sam(command_args args);
int sample_reads(command_args args);
int fastq_filter(command_args args);
int fq_len_filter(command_args args);
int fastq_stats(command_args args);

// The usage text of each command, as it follows a wrong argument list.
void gap_reads_usage(std::ostream& out);
// Takes the stream as an argument, so the caller decides where the text goes.
void pair_reads_usage(std::ostream& out);
void single_reads_usage(std::ostream& out);
void random_genome_usage(std::ostream& out);
void check_single_usage(std::ostream& out);
void check_pair_usage(std::ostream& out);
void check_edits_usage(std::ostream& out);
void raw2fasta_usage(std::ostream& out);
void affine_nw_usage(std::ostream& out);
void all_sw_usage(std::ostream& out);
void subseq_usage(std::ostream& out);
void qual_convert_usage(std::ostream& out);
void fastq_trim_usage(std::ostream& out);
void merge_sam_usage(std::ostream& out);
void sample_reads_usage(std::ostream& out);
void fastq_filter_usage(std::ostream& out);
void fq_len_filter_usage(std::ostream& out);
void fastq_stats_usage(std::ostream& out);
