// Helpers for tests that drive the real executable or need scratch files.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct cli_result {
  int status = -1;   // exit status, or 128 + signal number
  std::string out;   // standard output
  std::string err;   // standard error
};

// Runs the program with args (command first); stdin_text is fed to standard input.
cli_result run_cli(const std::vector<std::string>& args, const std::string& stdin_text = "",
                   const std::string& workdir = "");

// A fresh directory under the system temp folder, removed by the destructor.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& text);
void write_gzip_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);
std::string read_gzip_file(const std::string& path);
std::vector<std::string> lines_of(const std::string& text);

// Path of a file under the source tree or the shared data folder.
std::string source_path(const std::string& relative);
std::string shared_data_path(const std::string& name);

}  // namespace testing_support
