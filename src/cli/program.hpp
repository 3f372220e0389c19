// Process-wide constants, the command signature, the banner and the general
// usage text.
#pragma once

#include <ostream>
#include <string>
#include <vector>

extern const std::string PROG_NAME;  // "dunmere-basic": banner, usage texts, @PG and PG:Z:
extern const std::string BUILD;      // version string: banner and @PG VN
extern const double LOG_2;           // natural logarithm of 2 (index histogram)

// What every command receives: the arguments after the command name, by value.
// The command returns the process exit status.
using command_args = std::vector<std::string>;

// Prints the general usage text on standard error and exits with status 2.
[[noreturn]] void print_usage_and_exit();

// The general usage text: the commands by group.
void write_general_usage(std::ostream& out);

// Writes the five banner lines to standard error.
void print_banner();

// The banner's version line, "Version: " + BUILD, without its newline.
std::string version_line();

// For commands that print their results with std::cout: makes a write to a
// closed pipe fail instead of ending the process, so that the failure is
// reported like any other.
void report_broken_pipe();

// Flushes standard output. Returns status when everything was written, else 1
// after "ERROR: Cannot write to standard output" (a full disk, a closed pipe).
int finish_stdout(int status);
