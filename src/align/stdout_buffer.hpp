// Standard output of the align command: a large buffer of our own behind
// std::cout, written with write(2) so that a failure keeps its cause.
#pragma once

#include <cstddef>
#include <string>

// Bytes std::cout collects before it writes to descriptor 1.
constexpr size_t ALIGN_STDOUT_BUFFER_BYTES = size_t{100} << 20;

// Unties std::cout from C stdio and puts a buffer of the given size behind it.
// Called once, before anything is written to standard output.
void install_stdout_buffer(size_t bytes = ALIGN_STDOUT_BUFFER_BYTES);

// Why the last write to standard output failed ("" when none has failed).
std::string stdout_write_error();
