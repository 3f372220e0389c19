// The commands of the index: build it (index), list the seeds of a read
// (check_idx) and the seed depth of a read file (index_depth).
#pragma once

#include "cli/program.hpp"

int index(command_args args);
int check_idx(command_args args);
int index_depth(command_args args);
