// The align command: options, then the run. Every failure ends here as one
// message and the exit status; nothing below prints its way out of the process.
#include <iostream>
#include <new>

#include "align/align_command.hpp"
#include "align/align_options.hpp"
#include "align/run_driver.hpp"
#include "align/stdout_buffer.hpp"

void align_usage(std::ostream& out) { out << align_usage_text() << "\n"; }

int align(command_args args) {
  if (args.empty()) {
    align_usage(std::cerr);
    return 3;
  }
  try {
    install_stdout_buffer();
    align_run_t run;
    if (int status = read_align_options(args, run); status != 0) return status;
    return run_alignment(run);
  } catch (const std::bad_alloc&) {
    // The workers turn their own failures into the run status; this is the
    // driver's (the header, the chromosome table) before or after them.
    std::cout.flush();
    std::cerr << "ERROR: Not enough memory to align the reads\n";
    return 1;
  }
}
