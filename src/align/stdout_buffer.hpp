// Standard output of the align command: a large buffer of our own behind
// std::cout, written with write(2) so that a failure keeps its cause.
#pragma once

#include <cstddef>
#include <string>

// Bytes std::cout collects before it writes to descriptor 1. The workers
// write whole batches, so 1 MiB is as fast as 100 MiB (300 000 E. coli reads:
// 2.5 s at 1 thread, 1.0 s at 8 either way) and saves 100 MiB of memory.
constexpr size_t ALIGN_STDOUT_BUFFER_BYTES = size_t{1} << 20;

// Unties std::cout from C stdio and puts a buffer of the given size behind it.
// Called once, before anything is written to standard output.
void install_stdout_buffer(size_t bytes = ALIGN_STDOUT_BUFFER_BYTES);

// Why the last write to standard output failed ("" when none has failed).
std::string stdout_write_error();
