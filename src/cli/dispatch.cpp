#include "cli/dispatch.hpp"

#include <iostream>
#include <string>

#include "cli/commands.hpp"
#include "cli/program.hpp"

namespace {

struct command_entry {
  const char* name;
  int (*run)(command_args);
  void (*usage)(std::ostream&);  // the text a wrong argument list prints, for --help
};

// Compared in this order; the first equal name wins.
const command_entry COMMANDS[] = {
    {"gap_reads", gap_reads, gap_reads_usage},
    {"pair_reads", pair_reads, pair_reads_usage},
    {"single_reads", single_reads, single_reads_usage},
    {"random_genome", random_genome, random_genome_usage},
    {"check_single", check_single, check_single_usage},
    {"check_pair", check_pair, check_pair_usage},
    {"check_edits", check_edits, check_edits_usage},
    {"raw2fasta", raw2fasta, raw2fasta_usage},
    {"affine_nw", affine_nw, affine_nw_usage},
    {"all_sw", all_sw, all_sw_usage},
    {"index", index, index_usage},
    {"align", align, align_usage},
    {"check_idx", check_idx, check_idx_usage},
    {"subseq", subseq, subseq_usage},
    {"qual_convert", qual_convert, qual_convert_usage},
    {"fastq_trim", fastq_trim, fastq_trim_usage},
    {"merge_sam", merge_sam, merge_sam_usage},
    {"sample_reads", sample_reads, sample_reads_usage},
    {"fastq_filter", fastq_filter, fastq_filter_usage},
    {"fq_len_filter", fq_len_filter, fq_len_filter_usage},
    {"fastq_stats", fastq_stats, fastq_stats_usage},
    {"index_depth", index_depth, index_depth_usage},
};

// Help that was asked for is the answer, not an error: it goes to standard
// output with status 0, so that it pipes into a pager. A full disk still
// fails; a pager closed early ends the process as it would end cat.
int answer(void (*write)(std::ostream&)) {
  write(std::cout);
  return finish_stdout(0);
}

void write_version(std::ostream& out) { out << version_line() << "\n"; }

}  // namespace

int dispatch(int argc, char** argv) {
  print_banner();
  if (argc < 2) print_usage_and_exit();
  const std::string name = argv[1];
  command_args args(argv + 2, argv + argc);
  if (name == "--help" || name == "-h") return answer(write_general_usage);
  if (name == "--version") return answer(write_version);
  for (const auto& command : COMMANDS) {
    if (name != command.name) continue;
    // Only as the first argument: later on "--help" may be a value or a file name.
    if (!args.empty() && args[0] == "--help") return answer(command.usage);
    return command.run(args);
  }
  print_usage_and_exit();
}
