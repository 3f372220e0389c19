// The index loader on a damaged index: the input is the decompressed stream
// (the loader reads plain bytes through zlib as they are). What the loader
// accepts must hold together, and align must run on it without harm: the
// simulated pairs are aligned against it single-end and paired.
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "fuzz_fixture.hpp"
#include "fuzz_sam_check.hpp"
#include "fuzz_sandbox.hpp"
#include "fuzz_targets.hpp"
#include "index/index_file.hpp"

namespace {

using fuzz_support::fail;

// Loads the index the way align does; true when every step accepts it.
bool load(const std::string& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) fail("cannot open " + path);
  loaded_index_t index;
  const bool ok = load_index_whole(in, path, fuzz_support::mismatch_table(), index) == 0;
  gzclose(in);
  if (!ok) return false;
  if (index.genome.size() != static_cast<uint64_t>(index.genome_len) ||
      index.entries.size() != index.header.entry_count)
    fail("the loader accepts an index whose parts disagree");
  for (const auto& [name, start] : index.chr_starts)
    if (start < 1 || start > index.genome_len + 1) fail("the loader accepts a chromosome outside the genome");
  for (const auto& e : index.entries)
    if (e.pos > static_cast<uint64_t>(index.genome_len)) fail("the loader accepts a position outside the genome");
  return true;
}

}  // namespace

int fuzz_index_loader(const uint8_t* data, size_t size) {
  const auto& fixture = fuzz_support::fixture();
  fuzz_support::input_scope scope(true);
  const std::string index_file = scope.file("damaged.pidx");
  fuzz_support::write_file(index_file, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!load(index_file)) return 0;

  size_t checked = 0;  // bytes of output already checked
  for (const bool paired : {false, true}) {
    std::vector<std::string> args = {index_file, "-1", fixture.reads1, "-l", "15"};
    if (paired) args.insert(args.end(), {"-2", fixture.reads2});
    const int status = align(args);
    // The index loaded above, so only a k below 12 may refuse it (status 3).
    if (status != 0 && status != 3) fail("align ends with status " + std::to_string(status) + " on an index that loads");
    const std::string text = scope.output();
    fuzz_support::check_sam_text(text.substr(checked), false);
    checked = text.size();
  }
  return 0;
}

DUNMERE_FUZZ_ENTRY(fuzz_index_loader)
