#include "fuzz_fixture.hpp"

#include <ios>

#include "cli/commands.hpp"
#include "fuzz_sandbox.hpp"
#include "seq/bit_dna.hpp"

namespace fuzz_support {

namespace {

tiny_fixture build() {
  // align unties the standard streams from C stdio on its first run, which
  // gives std::cerr a new buffer in the middle of a quiet input; done here,
  // before any input, it leaves the inputs quiet.
  std::ios_base::sync_with_stdio(false);
  tiny_fixture f;
  f.reference = fixed_path("tiny_ref.fa");
  f.reads1 = fixed_path("tiny_1.fq");
  f.reads2 = fixed_path("tiny_2.fq");
  f.reads1_gz = fixed_path("tiny_1.fq.gz");
  f.index_all = fixed_path("tiny_all.pidx");
  f.index_spaced = fixed_path("tiny_spaced.pidx");
  write_file(f.reference, read_file(source_path("data/tiny_ref.fa")));
  write_file(f.reads1, read_file(source_path("data/tiny_1.fq")));
  write_file(f.reads2, read_file(source_path("data/tiny_2.fq")));
  write_gzip_file(f.reads1_gz, read_file(f.reads1));
  input_scope quiet;
  if (index({"-I", "0", f.reference, "12", f.index_all}) != 0 ||
      index({"-I", "3", f.reference, "14", f.index_spaced}) != 0)
    fail("cannot index the tiny reference");
  return f;
}

}  // namespace

const tiny_fixture& fixture() {
  static const tiny_fixture f = build();
  return f;
}

unsigned char* mismatch_table() {
  static unsigned char table[256];
  static const bool built = (build_mm_table(table), true);
  (void)built;
  return table;
}

}  // namespace fuzz_support
