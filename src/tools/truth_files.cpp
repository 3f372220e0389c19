#include "tools/truth_files.hpp"

#include <sys/stat.h>

#include <csignal>

namespace truth_files {

bool open_input(std::ifstream& in, const std::string& path, std::ios::openmode mode) {
  // A directory opens as a stream that reads nothing, which would look like an empty file.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return false;
  in.open(path, mode | std::ios::in);
  return in.is_open();
}

bool finish_output(output_stream& out) {
  const bool written = out.good();
  return out.finish() && written;
}

bool finish_stream(std::ostream& out) {
  out.flush();
  return out.good();
}

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace truth_files
