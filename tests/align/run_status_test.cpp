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

}  // namespace
