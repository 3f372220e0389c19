// align with the input's lines as its arguments after the index name. The
// lines cannot name a path outside the input's folder ("/" becomes "_"), and
// standard input is empty, so "-" reads nothing. The folder holds the
// simulated pairs as m1.fastq, m2.fastq and m1.fastq.gz, names that no output
// of align (prefix.fq, prefix_1.fq, prefix_2.fq) can take.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "fuzz_fixture.hpp"
#include "fuzz_sam_check.hpp"
#include "fuzz_sandbox.hpp"
#include "fuzz_targets.hpp"

namespace {

using fuzz_support::fail;

constexpr size_t MAX_ARGS = 48;

// One argument per line; an argument ends at its first NUL, as a command
// line's would.
std::vector<std::string> lines_of(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string line;
  bool cut = false;
  for (size_t i = 0; i < size && lines.size() < MAX_ARGS; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      cut = false;
    } else if (c == '\0') {
      cut = true;
    } else if (!cut) {
      line.push_back(c == '/' ? '_' : c);
    }
  }
  if (!line.empty() && lines.size() < MAX_ARGS) lines.push_back(std::move(line));
  return lines;
}

void link_reads(const fuzz_support::input_scope& scope) {
  const auto& f = fuzz_support::fixture();
  if (symlink(f.reads1.c_str(), scope.file("m1.fastq").c_str()) != 0 ||
      symlink(f.reads2.c_str(), scope.file("m2.fastq").c_str()) != 0 ||
      symlink(f.reads1_gz.c_str(), scope.file("m1.fastq.gz").c_str()) != 0)
    fail("cannot link the simulated reads");
}

}  // namespace

int fuzz_align_options(const uint8_t* data, size_t size) {
  const auto& fixture = fuzz_support::fixture();
  fuzz_support::input_scope scope(true);
  link_reads(scope);
  std::vector<std::string> args = lines_of(data, size);
  const bool novo = std::find(args.begin(), args.end(), "--novo") != args.end();
  args.insert(args.begin(), fixture.index_all);

  const int status = align(args);
  if (status < 0 || status > 3) fail("align ends with status " + std::to_string(status));
  if (status == 0 && !novo) fuzz_support::check_sam_text(scope.output(), true);
  return 0;
}

DUNMERE_FUZZ_ENTRY(fuzz_align_options)
