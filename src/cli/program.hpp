// Process-wide constants and the command dispatcher.
#pragma once

#include <string>
#include <vector>

extern const std::string PROG_NAME;  // "dunmere-basic": banner, usage texts, @PG and PG:Z:
extern const std::string BUILD;      // version string: banner and @PG VN
extern const double LOG_2;           // natural logarithm of 2 (index histogram)

// Prints the general usage text on standard error and exits with status 2.
[[noreturn]] void print_usage_and_exit();

// Writes the five banner lines to standard error.
void print_banner();

// Runs the command named by argv[1] with the remaining arguments; returns its status.
int dispatch(int argc, char** argv);
