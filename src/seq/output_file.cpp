/*
 * Writes an output beside its target and moves it into place only on commit, falling back to
 * writing the target itself where that cannot be done. open() settles the form: it recognises
 * inherited descriptors, follows links, refuses inputs and otherwise hands over to open_staged().
 * The caller writes through fd(), then commit() closes the file and renames it; the destructor
 * discards what was not committed. Temporary names are also entered in a process-wide table that a
 * signal handler reads, so a watch_temp() needs its unwatch_temp() once the name is gone.
 */
#include "seq/output_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// Temporary names that a signal handler must remove, kept in fixed buffers
// because the handler may not allocate. Only the fallback form and the moment
// between linking an unnamed file and renaming it use one.
constexpr int MAX_PENDING = 16;
char pending_names[MAX_PENDING][PATH_MAX];
volatile sig_atomic_t pending_used[MAX_PENDING];
int watched = 0;
const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// In the order of CLEANUP_SIGNALS; holds what to restore when the last name is unwatched.
struct sigaction previous_actions[3];

// Calls only async-signal-safe functions. Restoring the default action before raising again lets
// the process die by the signal itself, so its parent sees the true cause.
extern "C" void remove_temps_and_reraise(int sig) {
  for (int i = 0; i < MAX_PENDING; ++i)
    if (pending_used[i]) unlink(pending_names[i]);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Enters name in a free slot and installs the handlers with the first one. A name too long for a
// slot, or one that arrives when all 16 are taken, is left unwatched.
void watch_temp(const std::string& name) {
  if (name.size() >= PATH_MAX) return;
  for (int i = 0; i < MAX_PENDING; ++i) {
    if (pending_used[i]) continue;
    // The name must be complete before its flag is set, since a signal may arrive between the two
    // lines.
    std::memcpy(pending_names[i], name.c_str(), name.size() + 1);
    pending_used[i] = 1;
    if (watched++ == 0) {
      struct sigaction action {};
      action.sa_handler = remove_temps_and_reraise;
      sigemptyset(&action.sa_mask);
      for (size_t s = 0; s < 3; ++s) {
        sigaction(CLEANUP_SIGNALS[s], nullptr, &previous_actions[s]);
        // A signal the process was started to ignore stays ignored.
        if (previous_actions[s].sa_handler != SIG_IGN) sigaction(CLEANUP_SIGNALS[s], &action, nullptr);
      }
    }
    return;
  }
}

void unwatch_temp(const std::string& name) {
  for (int i = 0; i < MAX_PENDING; ++i) {
    if (!pending_used[i] || name != pending_names[i]) continue;
    pending_used[i] = 0;
    if (--watched == 0)
      for (size_t s = 0; s < 3; ++s) sigaction(CLEANUP_SIGNALS[s], &previous_actions[s], nullptr);
    return;
  }
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process id in "<base>.tmp<pid>" or "<base>.tmp<pid>.<n>", or 0.
long temp_owner(const std::string& entry, const std::string& base) {
  const std::string prefix = base + ".tmp";
  if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return 0;
  const char* p = entry.c_str() + prefix.size();
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(p, &end, 10);
  // Zero and negative ids would make kill() address process groups, so they never count as an
  // owner. For base "out.sam", "out.sam.tmp42.3" gives 42 and "out.sam.tmp42x" gives 0.
  if (errno != 0 || end == p || pid <= 0 || *p == '+' || *p == '-') return 0;
  if (*end == '.') {
    const char* q = end + 1;
    if (*q == '\0') return 0;
    while (*q >= '0' && *q <= '9') ++q;
    if (*q != '\0') return 0;
  } else if (*end != '\0') {
    return 0;
  }
  return pid;
}

// Removes temporary files of this name that runs killed before they could
// clean up left behind: those whose process no longer exists.
void remove_stale_temps(const std::string& folder, const std::string& base) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const long pid = temp_owner(entry->d_name, base);
    if (pid == 0 || pid == getpid()) continue;
    // Signal 0 only probes. A failure other than ESRCH, such as EPERM for another user's process,
    // means that the owner may be alive, so its file stays.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

// The descriptor behind /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N, or -1. These are written through the descriptor the
// process already holds, so that a shell's ">>" still appends.
int inherited_descriptor(const std::string& name) {
  if (name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = std::strlen(prefix);
    if (name.size() <= n || name.compare(0, n, prefix) != 0) continue;
    int fd = 0;
    for (size_t i = n; i < name.size(); ++i) {
      // The bound is tested before multiplying, so fd stays at most 10000009 and cannot overflow.
      if (name[i] < '0' || name[i] > '9' || fd > 1000000) return -1;
      fd = fd * 10 + (name[i] - '0');
    }
    return fd;
  }
  return -1;
}

bool unnamed_files = true;

bool is_input(const file_id& id, const std::vector<file_id>& inputs) {
  for (const file_id& input : inputs)
    if (id.same_file(input)) return true;
  return false;
}

}  // namespace

bool resolve_output_path(const std::string& name, std::string& target) {
  std::string current = name;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    // A path that does not exist also ends the walk, so a dangling link yields the file to be
    // created.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = current;
      return true;
    }
    std::string link(PATH_MAX, '\0');
    const ssize_t len = ::readlink(current.c_str(), link.data(), link.size());
    // readlink cuts silently, so a full buffer may hold only part of the link's text.
    if (len < 0 || static_cast<size_t>(len) >= link.size()) return false;
    link.resize(static_cast<size_t>(len));
    // A relative link counts from its own folder: "out/a" pointing to "b" becomes "out/b".
    current = link[0] == '/' ? link : folder_of(current) + "/" + link;
  }
  return false;
}

void output_file::use_unnamed_files(bool use) { unnamed_files = use; }

output_file::output_file(std::string name) : name_(std::move(name)) {}

output_file::~output_file() {
  if (!committed_) discard();
}

bool output_file::fail(const std::string& why) {
  error_ = why;
  return false;
}

bool output_file::refuse(const std::string& why) {
  refused_ = true;
  return fail(why);
}

bool output_file::open(const std::vector<file_id>& inputs, bool regular_only) {
  error_.clear();
  refused_ = false;
  if (const int inherited = inherited_descriptor(name_); inherited >= 0) {
    const file_id id = identify_fd(inherited);
    if (!id.known) return fail(std::strerror(EBADF));
    if (regular_only && !id.regular) return refuse("not a regular file");
    if (id.regular && is_input(id, inputs)) return refuse("it is also an input of this run");
    // A duplicate is used so that commit() or discard() closes that one and the process keeps its
    // own descriptor.
    fd_ = ::fcntl(inherited, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return fail(std::strerror(errno));
    form_ = form::direct;
    return true;
  }
  if (!resolve_output_path(name_, target_)) return fail(std::strerror(ELOOP));
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return fail("it is a directory");
    file_id id = identify_path(target_);
    if (is_input(id, inputs)) return refuse("it is also an input of this run");
    if (!S_ISREG(st.st_mode)) {
      if (regular_only) return refuse("not a regular file");
      fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) return fail(std::strerror(errno));
      form_ = form::direct;
      return true;
    }
  }
  return open_staged(target_, exists, static_cast<unsigned>(st.st_mode & 07777));
}

bool output_file::open_staged(const std::string& target, bool exists, unsigned mode) {
  const std::string folder = folder_of(target);
  remove_stale_temps(folder, base_of(target));
  // An unnamed file is linked into place through /proc/self/fd, so without
  // /proc it could never be put in place.
  const bool unnamed = unnamed_files && ::access("/proc/self/fd", X_OK) == 0;
  // The folder must be the target's own, because neither a link nor a rename crosses file systems.
  fd_ = unnamed ? ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
  // Sets an errno that passes the permission test below and so leads to the named form.
  if (!unnamed) errno = EOPNOTSUPP;
  if (fd_ >= 0) {
    // The new file keeps the permissions of the one it replaces.
    if (exists) (void)::fchmod(fd_, mode);
    form_ = form::unnamed;
    return true;
  }
  int why = errno;
  if (why != EACCES && why != EPERM && why != EROFS) {
    // No unnamed files here: a named temporary file, exclusive, per process.
    const std::string base = target + ".tmp" + std::to_string(getpid());
    // Tries "x.tmp42", then "x.tmp42.1" up to "x.tmp42.99"; O_EXCL makes a taken name fail with
    // EEXIST rather than be shared.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = attempt == 0 ? base : base + "." + std::to_string(attempt);
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? mode : 0666);
      if (fd_ >= 0) {
        temp_name_ = name;
        watch_temp(temp_name_);
        form_ = form::temp_name;
        return true;
      }
      why = errno;
      if (why != EEXIST) break;
    }
  }
  if (exists && (why == EACCES || why == EPERM)) {
    // A writable file in a folder that takes no new file: rewritten in place,
    // which an interrupted run leaves damaged, so say so.
    fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ >= 0) {
      std::cerr << "Warning: cannot create a file in " << folder << "; rewriting " << name_
                << " in place (an interrupted run leaves it incomplete)\n";
      form_ = form::in_place;
      return true;
    }
    why = errno;
  }
  return fail(std::strerror(why));
}

bool output_file::commit() {
  if (fd_ < 0 || committed_) return committed_;
  const int fd = fd_;
  // Given up first, so that a discard() during a failure does not close the descriptor twice.
  fd_ = -1;
  switch (form_) {
    case form::unnamed: {
      // Linked under a temporary name and renamed over the target, because a
      // link cannot replace an existing file.
      const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
      const std::string base = target_ + ".tmp" + std::to_string(getpid());
      for (int attempt = 0; attempt < 100 && temp_name_.empty(); ++attempt) {
        const std::string name = attempt == 0 ? base : base + "." + std::to_string(attempt);
        // Watched before the link exists, so a signal just after linkat() still finds the name.
        watch_temp(name);
        // The /proc entry is itself a symbolic link; AT_SYMLINK_FOLLOW links the open file rather
        // than that entry.
        if (::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          temp_name_ = name;
          break;
        }
        const int why = errno;
        unwatch_temp(name);
        if (why != EEXIST) {
          ::close(fd);
          form_ = form::closed;
          return fail(std::strerror(why));
        }
      }
      if (temp_name_.empty()) {
        ::close(fd);
        form_ = form::closed;
        return fail(std::strerror(EEXIST));
      }
      // The file now has a temporary name, so it is finished just like the named form.
      [[fallthrough]];
    }
    case form::temp_name:
      // Closing comes first because it can report a late write error, and then the old target must
      // not be replaced.
      if (::close(fd) != 0 || std::rename(temp_name_.c_str(), target_.c_str()) != 0) {
        const int why = errno;
        discard();
        return fail(std::strerror(why));
      }
      unwatch_temp(temp_name_);
      temp_name_.clear();
      break;
    case form::in_place: {
      // open_staged() did not truncate, so old text may follow the new: 600 bytes written over
      // 1000 leave the offset at 600, and the file is cut there. errno is saved because close()
      // may change it.
      const off_t length = ::lseek(fd, 0, SEEK_CUR);
      const bool cut = length >= 0 && ::ftruncate(fd, length) == 0;
      const int why = errno;
      if (::close(fd) != 0 || !cut) return fail(std::strerror(cut ? errno : why));
      break;
    }
    case form::direct:
      if (::close(fd) != 0) return fail(std::strerror(errno));
      break;
    case form::closed:
      return false;
  }
  committed_ = true;
  return true;
}

// Closing is enough to drop an unnamed file; a temporary name is unlinked as well. An in-place or
// direct output stays as far as it was written. A second call finds nothing to do.
void output_file::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_name_.empty()) {
    ::unlink(temp_name_.c_str());
    unwatch_temp(temp_name_);
    temp_name_.clear();
  }
  form_ = form::closed;
}
