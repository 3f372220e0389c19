// The index command: its arguments, usage text and checks; the build itself is
// build_index.
#include <iostream>
#include <string>
#include <vector>

#include "cli/program.hpp"
#include "cli/progress.hpp"
#include "index/index_builder.hpp"
#include "index/index_commands.hpp"
#include "index/kmer_scan.hpp"
#include "seq/numbers.hpp"

namespace {

const char* const MODE_TEXTS[] = {
    "Index all k-mers (about 23G needed for alignment to human genome)",
    "Default mode (about 7G needed for alignment to human genome)",
    "Spaced-seed mode (about 7G needed for alignment to human genome)",
    "Spaced-seed and continuous seed mode (about 7G needed for alignment to human genome)",
    "all k-mers Spaced-seed mode (about 23G needed for alignment to human genome)",
};

// Measured on E. coli: level 1 compresses the tables nearly as well as the
// default level at several times the speed.
constexpr int INDEX_GZIP_LEVEL = 1;

}  // namespace

void index_usage(std::ostream& out) {
  out << "Usage: " << PROG_NAME << " index [options] <genome_file> <k-mer_size> <output_file>\n"
      << "    genome_file    -- Genome in FASTA format\n"
      << "    k-mer_size     -- k-mer size for the index, usually around 22\n"
      << "    output_file    -- Output filename of the index, usually genome_name.pidx\n"
      << "Options:\n"
      << "    -I <num>       -- Type of index [Default: 1]\n";
  for (int mode = 0; mode < 5; ++mode) out << std::string(25, ' ') << mode << " = " << MODE_TEXTS[mode] << "\n";
  out << "Index the genome with a fixed k-mer size. You need to re-index the genome to change k-mer size.\n"
      << "Memory required is approximately size_of_genome*4 bytes (default mode),\n"
      << "size_of_genome*12 bytes (all k-mers mode)\n";
}

int index(command_args args) {
  // --progress may stand anywhere; the rest keeps its positions.
  const size_t given = args.size();
  std::erase(args, std::string("--progress"));
  const bool progress = args.size() != given;
  // Options come in pairs before the three positionals, so four strings are
  // an option without its positionals.
  if (args.size() < 3 || args.size() > 5 || args.size() == 4) {
    index_usage(std::cerr);
    return 3;
  }
  index_build_t build;
  if (args.size() == 5) {
    if (args[0] != "-I") {
      std::cerr << "Invalid argument: " << args[0] << "\n";
      return 3;
    }
    int mode = 0;
    const bool numeric = parse_whole(args[1], mode);
    if (!numeric || static_cast<unsigned>(mode) > 4) {
      std::cerr << "Invalid index mode: " << (numeric ? std::to_string(mode) : args[1]) << "\n";
      return 4;
    }
    build.mode = mode;
  }
  const size_t n = args.size();
  build.genome_file = args[n - 3];
  build.output_file = args[n - 1];
  const bool numeric = parse_whole(args[n - 2], build.k);
  if (!numeric || build.k < INDEX_MIN_K || build.k > INDEX_MAX_K) {
    std::cerr << "k-mer size toooo big... or small! -- " << (numeric ? std::to_string(build.k) : args[n - 2])
              << "\n";
    return 16;
  }
  if (mode_has_spaced(build.mode) && build.k % 2 != 0) {
    std::cerr << "ERROR: spaced seed much have a k-mer that is even number\n";
    return 2;
  }
  build.gzip_level = INDEX_GZIP_LEVEL;
  build.threads = index_build_threads();
  build.progress = choose_progress_style(progress);
  return build_index(build);
}
