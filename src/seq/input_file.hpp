// Opening an input by name exactly once. Standard input ("-", "/dev/stdin"),
// pipes, FIFOs and process substitution are read through the one descriptor
// opened here, so nothing is consumed by a test open or a format sniff.
#pragma once

#include <sys/types.h>
#include <zlib.h>

#include <string>

// Which file a descriptor or path refers to, for telling an output that would
// overwrite one of the run's inputs.
struct file_id {
  dev_t dev = 0;
  ino_t ino = 0;
  bool known = false;    // the file exists and could be examined
  bool regular = false;  // an ordinary file (not a device, FIFO or socket)

  bool same_file(const file_id& other) const {
    return known && other.known && dev == other.dev && ino == other.ino;
  }
};

file_id identify_fd(int fd);
// Follows symbolic links; known is false when nothing exists at the path.
file_id identify_path(const std::string& path);

// identify_path, or standard input for its names.
file_id identify_input(const std::string& path);

// True for the names that mean standard input.
bool is_stdin_name(const std::string& path);

// A descriptor open for reading (close-on-exec), or -1 with the reason in why:
// the system's message, or "it is a directory" unless directories are let
// through (to fail, as before, on the first read).
int open_input_fd(const std::string& path, std::string& why, bool refuse_directory = true);

// The stream's error text without zlib's "<fd:N>: " prefix (the caller names
// the file); "read error" when zlib has none.
std::string gz_error_text(gzFile gz);
