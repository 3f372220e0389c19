// Every command of the program: a free function that takes the arguments after
// the command name and returns the process exit status. Each layer declares its
// own commands; the dispatcher sees them all here.
#pragma once

#include "align/align_command.hpp"
#include "index/index_commands.hpp"
#include "tools/tool_commands.hpp"
