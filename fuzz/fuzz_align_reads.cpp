// align on the tiny reference with the input as its reads. The first byte
// picks the index and a set of options; the rest is one read file
// (single-end) or two read files split at the part separator (paired). Any
// input must end in a status of the run, never in an option error, and the
// SAM text must be fit for a client. Bad quality data under a converted
// quality format ends the whole process (status 2) by design, which would end
// the fuzzer too: such inputs are left out.
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "fuzz_fixture.hpp"
#include "fuzz_sam_check.hpp"
#include "fuzz_sandbox.hpp"
#include "fuzz_targets.hpp"
#include "seq/fast_reader.hpp"

namespace {

using fuzz_support::fail;

enum class quality_check { none, illumina, solexa };

// Whether align would meet a quality character it cannot convert: below '@'
// for Illumina 1.3/1.5, outside ';' to '~' (Solexa -5 to 62) for Solexa.
bool has_unconvertible_quality(const std::string& path, quality_check check) {
  if (check == quality_check::none) return false;
  fast reader(path, true);
  for (;;) {
    const fast_t r = reader.get_next_record();
    if (reader.status < 0) return false;
    if (!r.is_fastq) continue;
    for (const char ch : r.qual) {
      const int c = static_cast<signed char>(ch);
      if (check == quality_check::illumina ? c < 64 : c < 59 || c > 126) return true;
    }
  }
}

// Options from the bits of the first byte.
std::vector<std::string> options_of(unsigned bits) {
  std::vector<std::string> args;
  if (bits & 0x02) args.push_back("-u");
  switch ((bits >> 2) & 3) {
    case 1: args.push_back("--all_hits"); break;
    case 2: args.push_back("--novo"); break;
    case 3: args.insert(args.end(), {"-y", "hybrid", "--assemble"}); break;
    default: break;
  }
  switch ((bits >> 4) & 3) {
    case 1: args.insert(args.end(), {"--qual", "ill_15", "--trim", "20"}); break;
    case 2: args.insert(args.end(), {"--qual", "solexa"}); break;
    case 3: args.insert(args.end(), {"-b", "3", "--phase_seq_trim", "--rg", "g1", "--pg"}); break;
    default: break;
  }
  if (bits & 0x40) args.insert(args.end(), {"-n", "2", "-i", "300", "-m", "150", "-r", "4", "-o", "1"});
  // Several workers share the readers and the output.
  if (bits & 0x80) args.insert(args.end(), {"-p", "3"});
  // Fuzzed reads are short; let them reach the search.
  args.insert(args.end(), {"-l", "15"});
  return args;
}

}  // namespace

int fuzz_align_reads(const uint8_t* data, size_t size) {
  const auto& fixture = fuzz_support::fixture();
  fuzz_support::input_scope scope(true);
  const unsigned bits = size ? data[0] : 0;
  const auto parts = fuzz_support::split_parts(size ? data + 1 : data, size ? size - 1 : 0, 2);
  const bool paired = parts.size() == 2;
  fuzz_support::write_file(scope.file("reads_1.fq"), parts[0]);
  std::vector<std::string> args = {(bits & 1) ? fixture.index_spaced : fixture.index_all, "-1", "reads_1.fq"};
  if (paired) {
    fuzz_support::write_file(scope.file("reads_2.fq"), parts[1]);
    args.insert(args.end(), {"-2", "reads_2.fq"});
  }
  const std::vector<std::string> options = options_of(bits);
  args.insert(args.end(), options.begin(), options.end());
  const quality_check check = ((bits >> 4) & 3) == 1   ? quality_check::illumina
                              : ((bits >> 4) & 3) == 2 ? quality_check::solexa
                                                       : quality_check::none;
  if (has_unconvertible_quality(scope.file("reads_1.fq"), check) ||
      (paired && has_unconvertible_quality(scope.file("reads_2.fq"), check)))
    return 0;

  const int status = align(args);
  // 0 done, 1 damaged input, 2 bad quality data; 3 would be an option error.
  if (status < 0 || status > 2) fail("align ends with status " + std::to_string(status));
  const bool novo = ((bits >> 2) & 3) == 2 && !paired;
  if (!novo) fuzz_support::check_sam_text(scope.output(), true);
  return 0;
}

DUNMERE_FUZZ_ENTRY(fuzz_align_reads)
