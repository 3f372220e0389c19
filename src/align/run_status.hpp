// How an align run ends, as a value the workers hand back to the driver: what
// failed, the one message the command prints for it and the exit status it
// returns. Workers never print or end the process for a failure; they record
// it here and stop, and the others stop at their next batch.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

enum class run_failure {
  none,
  damaged_input,  // a reader stopped on a malformed record or a damaged stream (status 1)
  mates_unequal,  // the mate files have different lengths (status 1)
  mates_out_of_step,  // the two mates of a pair carry different names (status 1)
  bad_quality,    // a quality character does not fit the --qual format (status 2)
  no_memory,      // a worker could not get the memory it needed (status 1)
  search_error,   // the search met a state it cannot go on from (status 1)
};

// The exit status a failure of this kind gives the align command.
int exit_status_of(run_failure failure);

// Where in the input a failure struck: the batch (by the order it was taken
// in) and the read within it. A failure of the intake itself comes after every
// read taken so far, and so does one that no batch can be blamed for.
struct input_place_t {
  uint64_t batch = UINT64_MAX;
  uint64_t read = UINT64_MAX;
  auto operator<=>(const input_place_t&) const = default;
};

// Each field is guarded by the lock of the operation whose failure it records,
// so a worker sets it while it already holds that lock.
struct run_status_t {
  // Under input_lock: the failure that stops the intake, the one met first in
  // input order. Every worker looks here before it takes a batch, so one
  // failure stops them all; a worker still busy with an earlier batch may
  // then meet one further up the input, which takes its place, so the run
  // reports what a run with one worker would have met.
  run_failure stopped = run_failure::none;
  std::string message;  // what to print for it; empty: the kind's own line
  input_place_t place;  // where it struck
  // Under output_lock: a write to standard output or a side file failed.
  bool output_failed = false;

  // Records the failure unless one was recorded at the same place or earlier
  // in the input. Does not throw: it is called while a worker is handling a
  // lack of memory.
  void stop_intake(run_failure why, std::string_view text, input_place_t at = {}) noexcept;
  bool intake_stopped() const { return stopped != run_failure::none; }
  // The line(s) to print for the recorded failure, without a final newline.
  std::string failure_message() const;
  // 0 when nothing failed; the status of the recorded failure, else 1 for a failed write.
  int exit_status() const;
};
