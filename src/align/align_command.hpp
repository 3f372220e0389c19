// The align command: reads in, SAM out.
#pragma once

#include <ostream>

#include "cli/program.hpp"

int align(command_args args);

// The usage text as align prints it without arguments: every option with its default.
void align_usage(std::ostream& out);
