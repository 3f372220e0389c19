/*
 * Builds and takes apart the text that tests feed to the program, and runs the program where its
 * output cannot be delivered. The text helpers are pure functions of their arguments. The process
 * runner forks, sends the child's standard error to a scratch file and reads that back once the
 * child has ended.
 */
#include "tools/truth_fixtures.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "support/cli.hpp"

namespace truth_fixtures {

std::string after_banner(const std::string& err) {
  size_t at = 0;
  for (int line = 0; line < 5 && at != std::string::npos; ++line) {
    // With fewer than five newlines, find gives npos, which ends the loop and yields an empty
    // result.
    at = err.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "" : err.substr(at);
}

std::string random_bases(size_t length, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bases(length, 'A');
  for (char& c : bases) c = "ACGT"[rng() % 4];
  return bases;
}

std::string fasta_text(const std::map<std::string, std::string>& chromosomes) {
  std::string text;
  for (const auto& [name, seq] : chromosomes) {
    text += ">" + name + " test chromosome\n";
    for (size_t at = 0; at < seq.size(); at += 60) text += seq.substr(at, 60) + "\n";
  }
  return text;
}

std::map<std::string, std::string> parse_fasta(const std::string& text) {
  std::map<std::string, std::string> chromosomes;
  std::istringstream in(text);
  std::string line, name;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>') {
      // For ">chr1 test" the space is at 5, so 4 characters from index 1 give "chr1".
      name = line.substr(1, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 1);
      // Creates the entry even when no sequence lines follow.
      chromosomes[name];
    } else {
      chromosomes[name] += line;
    }
  }
  return chromosomes;
}

void link_to_full_device(const std::string& path) { std::filesystem::create_symlink("/dev/full", path); }

closed_pipe_run run_with_closed_stdout(const std::vector<std::string>& args) {
  testing_support::scratch_dir tmp;
  const std::string err_path = tmp.file("stderr");
  int fds[2];
  if (pipe(fds) != 0) return {};
  // Closed before the fork, so neither process holds a reader and the child's writes to the pipe
  // fail.
  close(fds[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(fds[1], 1);
    dup2(err, 2);
    std::vector<std::string> copy = args;
    std::string bin = DUNMERE_BIN;
    std::vector<char*> argv = {bin.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    // Reached only if execv fails; _exit skips the exit handlers and stdio buffers inherited from
    // the parent.
    _exit(127);
  }
  close(fds[1]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  closed_pipe_run run;
  // Death by SIGPIPE (13) gives 141.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.err = testing_support::read_file(err_path);
  return run;
}

}  // namespace truth_fixtures
