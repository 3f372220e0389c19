/*
 * Keeps the failure an align run reports and turns it into a message and an exit status.
 */
#include "align/run_status.hpp"

int exit_status_of(run_failure failure) {
  switch (failure) {
    case run_failure::none:
      return 0;
    case run_failure::bad_quality:
      return 2;
    case run_failure::damaged_input:
    case run_failure::mates_unequal:
    case run_failure::mates_out_of_step:
    case run_failure::no_memory:
    case run_failure::search_error:
      return 1;
  }
  return 1;
}

void run_status_t::stop_intake(run_failure why, std::string_view text, input_place_t at) noexcept {
  // An equal or later place changes nothing: after a failure in batch 5, one in batch 3 replaces
  // it and one in batch 7 does not.
  if (why == run_failure::none || (intake_stopped() && !(at < place))) return;
  // Kind and place are set before the text is copied, so the exit status holds even if that copy
  // runs out of memory.
  stopped = why;
  place = at;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  try {
    message.assign(text);
  } catch (...) {
    message.clear();  // no memory for the text: failure_message falls back to the kind's line
  }
}

std::string run_status_t::failure_message() const {
  if (!message.empty()) return message;
  switch (stopped) {
    case run_failure::none:
      return "";
    case run_failure::damaged_input:
      return "ERROR: the reads could not be read";
    case run_failure::mates_unequal:
      return "ERROR: files not the same length ... ";
    case run_failure::mates_out_of_step:
      return "ERROR: mates out of step";
    case run_failure::bad_quality:
      return "ERROR: Quality format specification error";
    case run_failure::no_memory:
      return "ERROR: Not enough memory to align the reads";
    case run_failure::search_error:
      return "ERROR: the search could not go on";
  }
  return "";
}

// The recorded failure outranks a failed write: bad_quality gives 2 even with output_failed set.
int run_status_t::exit_status() const {
  if (intake_stopped()) return exit_status_of(stopped);
  return output_failed ? 1 : 0;
}
