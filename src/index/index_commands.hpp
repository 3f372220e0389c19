// The commands of the index: build it (index), list the seeds of a read
// (check_idx) and the seed depth of a read file (index_depth).
#pragma once

#include <ostream>

#include "cli/program.hpp"

int index(command_args args);
int check_idx(command_args args);
int index_depth(command_args args);

// The usage text of each command, as it follows a wrong argument list.
void index_usage(std::ostream& out);
void check_idx_usage(std::ostream& out);
void index_depth_usage(std::ostream& out);
