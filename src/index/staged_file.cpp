/*
 * Creates the output under a temporary name, which commit() renames over the final one after
 * closing it. Until then discard(), the destructor or a handler for SIGINT, SIGTERM and SIGHUP
 * removes it. The handler knows the name only through the buffer and flag shared by the process,
 * which open() sets and commit() or discard() releases.
 */
#include "index/staged_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// The temporary file that a signal handler must remove: one at a time per
// process, kept in a fixed buffer because the handler may not allocate.
char pending_temp[4096];
volatile sig_atomic_t have_pending_temp = 0;
const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_actions[3];

extern "C" void remove_temp_and_reraise(int sig) {
  if (have_pending_temp) unlink(pending_temp);
  // With the default action back in place, the signal raised again ends the process as if it had
  // not been caught, so the parent sees the true cause.
  signal(sig, SIG_DFL);
  raise(sig);
}

void watch_temp(const std::string& name) {
  // A name that does not fit with its terminating zero goes unwatched; the destructor still
  // removes that file.
  if (name.size() >= sizeof pending_temp) return;
  std::memcpy(pending_temp, name.c_str(), name.size() + 1);
  have_pending_temp = 1;
  struct sigaction action {};
  action.sa_handler = remove_temp_and_reraise;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < 3; ++i) sigaction(CLEANUP_SIGNALS[i], &action, &previous_actions[i]);
}

void unwatch_temp() {
  // With nothing watched, previous_actions holds no handlers to put back, as when discard() runs
  // without an open().
  if (!have_pending_temp) return;
  for (size_t i = 0; i < 3; ++i) sigaction(CLEANUP_SIGNALS[i], &previous_actions[i], nullptr);
  have_pending_temp = 0;
}

}  // namespace

staged_file::staged_file(std::string final_name) : final_name_(std::move(final_name)) {}

staged_file::~staged_file() {
  if (!committed_) discard();
}

bool staged_file::open() {
  // The process id keeps concurrent runs apart; O_EXCL never reuses a file.
  const std::string base = final_name_ + ".tmp" + std::to_string(getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // For process 123 the names run from .tmp123 through .tmp123.1 to .tmp123.99.
    const std::string name = attempt == 0 ? base : base + "." + std::to_string(attempt);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_name_ = name;
      watch_temp(temp_name_);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool staged_file::commit() {
  if (fd_ < 0) return false;
  const int fd = fd_;
  // Cleared before the close, so that discard() on failure does not close the descriptor twice.
  fd_ = -1;
  if (::close(fd) != 0 || std::rename(temp_name_.c_str(), final_name_.c_str()) != 0) {
    discard();
    return false;
  }
  committed_ = true;
  unwatch_temp();
  return true;
}

void staged_file::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_name_.empty()) {
    ::unlink(temp_name_.c_str());
    temp_name_.clear();
  }
  unwatch_temp();
}
