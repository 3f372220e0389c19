// check_edits on the input's edits list and VCF text. The input's parts are
// the edits list, the VCF text and optionally the numeric arguments
// (wiggle_snp, wiggle_indel_snp, wiggle_indel, qual_limit), which default to
// 2 5 10 0.
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "fuzz_sandbox.hpp"
#include "fuzz_targets.hpp"

int fuzz_check_edits(const uint8_t* data, size_t size) {
  fuzz_support::input_scope scope;
  const auto parts = fuzz_support::split_parts(data, size, 3);
  fuzz_support::write_file(scope.file("truth.edits"), parts[0]);
  fuzz_support::write_file(scope.file("calls.vcf"), parts.size() > 1 ? parts[1] : std::string_view());
  std::vector<std::string> numbers = {"2", "5", "10", "0"};
  if (parts.size() > 2) {
    const auto words = fuzz_support::split_words(parts[2], numbers.size());
    for (size_t i = 0; i < words.size(); ++i) numbers[i] = words[i];
  }
  const int status =
      check_edits({"truth.edits", "calls.vcf", numbers[0], numbers[1], numbers[2], numbers[3], "out"});
  // 1 a damaged input, 3 an argument that is no number or out of range.
  if (status != 0 && status != 1 && status != 3)
    fuzz_support::fail("check_edits ends with status " + std::to_string(status));
  return 0;
}

DUNMERE_FUZZ_ENTRY(fuzz_check_edits)
