// Placeholder until the command is built: falls through to the general usage.
// Delete this file when the real command lands.
#include "cli/commands.hpp"
#include "cli/program.hpp"

int sample_reads(command_args) { print_usage_and_exit(); }
