// Every fuzz target replayed on its committed seed corpus and on the inputs
// its campaigns found (fuzz/regressions/<target>/), through the same function
// libFuzzer calls, so that a fault found once stays mended in every build of
// the suite (plain, ASan+UBSan, TSan). An input named open-* belongs to a
// known fault that is not mended yet: in strict mode it must still fail, so
// that its mending is noticed and the input renamed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz_sandbox.hpp"
#include "fuzz_targets.hpp"

namespace {

namespace fs = std::filesystem;

struct fuzz_target_t {
  const char* name;
  int (*run)(const uint8_t*, size_t);
};

const fuzz_target_t TARGETS[] = {
    {"reads", fuzz_reads},
    {"reference", fuzz_reference},
    {"index_loader", fuzz_index_loader},
    {"align_options", fuzz_align_options},
    {"align_reads", fuzz_align_reads},
    {"checkers", fuzz_checkers},
    {"check_edits", fuzz_check_edits},
    {"position_map", fuzz_position_map},
};

// Test names and messages show the target's name.
void PrintTo(const fuzz_target_t& target, std::ostream* os) { *os << target.name; }

const fs::path FUZZ_DIR = DUNMERE_FUZZ_DIR;

bool is_open_fault(const fs::path& p) { return p.filename().string().rfind("open-", 0) == 0; }

// The regular files of dir in name order; none when it does not exist.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int run_input(const fuzz_target_t& target, const std::string& bytes) {
  return target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// What an input leaves in the target's private directory beyond the files
// that live for the whole process.
std::vector<std::string> leftovers() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fuzz_support::private_dir()))
    if (e.path().filename() != "fixed") names.push_back(e.path().filename().string());
  return names;
}

std::string target_name(const testing::TestParamInfo<fuzz_target_t>& info) { return info.param.name; }

class FuzzReplay : public testing::TestWithParam<fuzz_target_t> {};

TEST_P(FuzzReplay, SeedCorpusAndRegressionsRunCleanAndLeaveNothingBehind) {
  const fuzz_target_t& target = GetParam();
  const auto corpus = files_in(FUZZ_DIR / "corpus" / target.name);
  EXPECT_FALSE(corpus.empty()) << "no seed corpus for " << target.name;
  std::vector<fs::path> inputs = corpus;
  for (const auto& p : files_in(FUZZ_DIR / "regressions" / target.name))
    if (!is_open_fault(p)) inputs.push_back(p);
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.string());
    EXPECT_EQ(run_input(target, bytes_of(input)), 0);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(TARGETS), target_name);

class FuzzOpenFaultDeathTest : public testing::TestWithParam<fuzz_target_t> {};

TEST_P(FuzzOpenFaultDeathTest, OpenRegressionsStillFailInStrictMode) {
  const fuzz_target_t& target = GetParam();
  std::vector<fs::path> open;
  for (const auto& p : files_in(FUZZ_DIR / "regressions" / target.name))
    if (is_open_fault(p)) open.push_back(p);
  if (open.empty()) GTEST_SKIP() << "no open faults for " << target.name;
  // A forked child would share this process's private folder and remove it
  // when it fails; a child started afresh has its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& input : open) {
    SCOPED_TRACE(input.string() + " no longer fails: the fault is mended, drop the open- from its name");
    const std::string bytes = bytes_of(input);
    EXPECT_DEATH(
        {
          fuzz_support::set_strict(true);
          run_input(target, bytes);
          fuzz_support::remove_private_dir();  // the child lived on: it ends without exit handlers
        },
        "known fault");
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzOpenFaultDeathTest, testing::ValuesIn(TARGETS), target_name);

// The target table, the corpus folders and the regression folders name the
// same targets, so that none is left out of the replay.
TEST(FuzzReplayTable, NamesEveryTargetWithACorpusOrRegressions) {
  std::set<std::string> table, folders;
  for (const auto& t : TARGETS) table.insert(t.name);
  for (const char* kind : {"corpus", "regressions"})
    if (fs::is_directory(FUZZ_DIR / kind))
      for (const auto& e : fs::directory_iterator(FUZZ_DIR / kind))
        if (e.is_directory()) folders.insert(e.path().filename().string());
  EXPECT_EQ(folders, table);
}

}  // namespace
