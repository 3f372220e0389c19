// The commands around the aligner: simulators, accuracy checkers, FASTQ/FASTA
// utilities and the alignment lab commands.
#pragma once

#include "cli/program.hpp"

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
