// The command dispatcher: the one place that knows every command.
#pragma once

// Runs the command named by argv[1] with the remaining arguments; returns its status.
int dispatch(int argc, char** argv);
