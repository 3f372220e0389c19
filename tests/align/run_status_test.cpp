#include "align/run_status.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The status a run returns and the message it prints, from the failures the
// workers recorded in the order they met them.
TEST(RunStatus, TheFirstFailureDecidesTheMessageAndTheStatus) {
  struct step {
    run_failure why;
    std::string text;
  };
  struct status_case {
    std::vector<step> steps;
    bool output_failed;
    int exit_status;
    std::string message;
  };
  const std::string quality =
      "ERROR: Quality format specification error: negative quality score\n"
      "Please check the quality format specified!\nread7\n";
  const status_case cases[] = {
      {{}, false, 0, ""},
      {{}, true, 1, ""},
      {{{run_failure::bad_quality, quality}}, false, 2, quality.substr(0, quality.size() - 1)},
      // Bad quality stays status 2 even when a write failed as well.
      {{{run_failure::bad_quality, quality}}, true, 2, quality.substr(0, quality.size() - 1)},
      {{{run_failure::damaged_input, "ERROR: malformed FASTQ record 3 in r.fq"},
        {run_failure::bad_quality, quality}},
       false, 1, "ERROR: malformed FASTQ record 3 in r.fq"},
      {{{run_failure::mates_unequal, "ERROR: files not the same length ... "},
        {run_failure::mates_unequal, "said again"}},
       false, 1, "ERROR: files not the same length ... "},
      // Mates out of step end like mate files of different length, before a later failure.
      {{{run_failure::mates_out_of_step, "ERROR: mates out of step: record 4 of a.fq is x, record 4 of b.fq is y"},
        {run_failure::damaged_input, "ERROR: malformed FASTQ record 9 in a.fq"}},
       false, 1, "ERROR: mates out of step: record 4 of a.fq is x, record 4 of b.fq is y"},
      {{{run_failure::mates_out_of_step, ""}}, false, 1, "ERROR: mates out of step"},
      // Without a text (no memory to copy one) the kind gives the line.
      {{{run_failure::no_memory, ""}}, false, 1, "ERROR: Not enough memory to align the reads"},
      {{{run_failure::search_error, "ERROR: injected"}}, false, 1, "ERROR: injected"},
      {{{run_failure::none, "ignored"}}, false, 0, ""},
  };
  for (const status_case& c : cases) {
    run_status_t status;
    for (const step& s : c.steps) status.stop_intake(s.why, s.text);
    status.output_failed = c.output_failed;
    const std::string label = c.steps.empty() ? "no failure" : c.steps[0].text;
    EXPECT_EQ(status.exit_status(), c.exit_status) << label;
    EXPECT_EQ(status.failure_message(), c.message) << label;
    EXPECT_EQ(status.intake_stopped(), !c.message.empty()) << label;
  }
}

// Workers meet failures in any order; the run reports the one a single
// worker would have met first: the earliest in the input. A failure of the
// intake (damaged input, mate files out of step) lies after every read taken.
TEST(RunStatus, TheFailureEarliestInTheInputWins) {
  struct step {
    run_failure why;
    std::string text;
    input_place_t at;
  };
  struct place_case {
    std::vector<step> steps;
    std::string message;
    int exit_status;
  };
  const input_place_t intake{};
  const place_case cases[] = {
      {{{run_failure::bad_quality, "late", {5, 3}}, {run_failure::bad_quality, "early", {2, 7}}}, "early", 2},
      {{{run_failure::bad_quality, "early", {2, 7}}, {run_failure::search_error, "later read", {2, 9}}}, "early", 2},
      {{{run_failure::bad_quality, "same read", {2, 7}}, {run_failure::no_memory, "again", {2, 7}}}, "same read", 2},
      {{{run_failure::bad_quality, "batch 4", {4, 0}}, {run_failure::search_error, "batch 3", {3, 200}}},
       "batch 3", 1},
      {{{run_failure::damaged_input, "damaged", intake}, {run_failure::bad_quality, "read before", {9, 1}}},
       "read before", 2},
      {{{run_failure::bad_quality, "read before", {9, 1}}, {run_failure::damaged_input, "damaged", intake}},
       "read before", 2},
      {{{run_failure::mates_unequal, "unequal", intake}, {run_failure::damaged_input, "damaged", intake}},
       "unequal", 1},
  };
  for (const place_case& c : cases) {
    run_status_t status;
    for (const step& s : c.steps) status.stop_intake(s.why, s.text, s.at);
    EXPECT_EQ(status.failure_message(), c.message) << c.steps[0].text;
    EXPECT_EQ(status.exit_status(), c.exit_status) << c.steps[0].text;
  }
}

}  // namespace
