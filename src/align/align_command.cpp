// The align command: options, then the run.
#include <iostream>

#include "align/align_options.hpp"
#include "align/run_driver.hpp"
#include "align/stdout_buffer.hpp"
#include "cli/commands.hpp"

int align(command_args args) {
  if (args.empty()) {
    std::cerr << align_usage_text() << "\n";
    return 3;
  }
  install_stdout_buffer();
  align_run_t run;
  if (int status = read_align_options(args, run); status != 0) return status;
  return run_alignment(run);
}
