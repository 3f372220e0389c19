/*
 * Runs the program under test as a child process and gives tests the scratch directories and file
 * helpers they need around it. A run goes through files: the input text is written first, the
 * child attaches its three standard streams to files, and the parent reads the outputs back once
 * the child has ended.
 */
#include "support/cli.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

cli_result run_cli(const std::vector<std::string>& args, const std::string& stdin_text,
                   const std::string& workdir) {
  // Standard output and error go to temporary files so that large outputs
  // never block the child on a full pipe.
  scratch_dir tmp;
  const std::string in_path = tmp.file("stdin"), out_path = tmp.file("stdout"), err_path = tmp.file("stderr");
  write_file(in_path, stdin_text);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = ::open(in_path.c_str(), O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Status 127 marks a child that never became the program, here or after a failed execv. _exit
    // skips destructors, so the child's copy of tmp does not delete the directory the parent still
    // reads.
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    std::string bin = DUNMERE_BIN;
    argv.push_back(bin.data());
    // execv wants writable char pointers. The copy is complete before they are taken, so none is
    // left dangling.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  cli_result result;
  // A child killed by signal 11 gives 128 + 11 = 139.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

scratch_dir::scratch_dir() {
  // mkdtemp fills in the XXXXXX in place, so it needs a writable string.
  std::string templ = (std::filesystem::temp_directory_path() / "dunmere-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

scratch_dir::~scratch_dir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

void write_gzip_file(const std::string& path, const std::string& text) {
  gzFile gz = gzopen(path.c_str(), "wb");
  if (!gz) throw std::runtime_error("cannot write " + path);
  if (!text.empty()) gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
  gzclose(gz);
}

// A file that cannot be opened reads as an empty string, so a test that needs it to exist must
// check that separately.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string read_gzip_file(const std::string& path) {
  gzFile gz = gzopen(path.c_str(), "rb");
  if (!gz) throw std::runtime_error("cannot read " + path);
  std::string text;
  char buf[65536];
  // gzread gives 0 at the end and -1 on an error. Both end the loop, so a damaged stream returns
  // the part read before it.
  int got;
  while ((got = gzread(gz, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(got));
  gzclose(gz);
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string source_path(const std::string& relative) { return std::string(DUNMERE_SOURCE_DIR) + "/" + relative; }

std::string shared_data_path(const std::string& name) { return std::string(DUNMERE_SHARED_DATA) + "/" + name; }

}  // namespace testing_support
