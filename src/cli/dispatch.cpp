#include "cli/dispatch.hpp"

#include <string>

#include "cli/commands.hpp"
#include "cli/program.hpp"

namespace {

struct command_entry {
  const char* name;
  int (*run)(command_args);
};

// Compared in this order; the first equal name wins.
const command_entry COMMANDS[] = {
    {"gap_reads", gap_reads},       {"pair_reads", pair_reads},
    {"single_reads", single_reads}, {"random_genome", random_genome},
    {"check_single", check_single}, {"check_pair", check_pair},
    {"check_edits", check_edits},   {"raw2fasta", raw2fasta},
    {"affine_nw", affine_nw},       {"all_sw", all_sw},
    {"index", index},               {"align", align},
    {"check_idx", check_idx},       {"subseq", subseq},
    {"qual_convert", qual_convert}, {"fastq_trim", fastq_trim},
    {"merge_sam", merge_sam},       {"sample_reads", sample_reads},
    {"fastq_filter", fastq_filter}, {"fq_len_filter", fq_len_filter},
    {"fastq_stats", fastq_stats},   {"index_depth", index_depth},
};

}  // namespace

int dispatch(int argc, char** argv) {
  print_banner();
  if (argc < 2) print_usage_and_exit();
  const std::string name = argv[1];
  command_args args(argv + 2, argv + argc);
  for (const auto& command : COMMANDS) {
    if (name == command.name) return command.run(args);
  }
  print_usage_and_exit();
}
