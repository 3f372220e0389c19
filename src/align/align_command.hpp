// The align command: reads in, SAM out.
#pragma once

#include "cli/program.hpp"

int align(command_args args);
