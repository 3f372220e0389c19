// Opening inputs and finishing outputs of the mutation and checking tools,
// so that a directory is never taken for a file and a failed write is never
// taken for success.
#pragma once

#include <fstream>
#include <ios>
#include <ostream>
#include <string>

#include "seq/output_stream.hpp"

namespace truth_files {

// Opens path for reading; false when it cannot be opened or names a directory.
bool open_input(std::ifstream& in, const std::string& path, std::ios::openmode mode = std::ios::in);

// Flushes and puts out in place; false when any write to it failed.
bool finish_output(output_stream& out);

// Flushes out (standard output, say); false when any write to it failed.
bool finish_stream(std::ostream& out);

// Makes a write to a closed pipe fail instead of ending the process, so that
// the command can say which output it could not write.
void ignore_broken_pipe();

}  // namespace truth_files
