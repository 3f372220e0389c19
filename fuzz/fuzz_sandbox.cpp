/*
 * Gives each fuzz input a folder of its own to run in and puts the process's streams and working
 * directory back afterwards. private_dir makes one directory per process on first use: shared
 * files go into its fixed folder, while an input_scope recreates and enters its input folder,
 * redirects the streams and undoes this when destroyed. Scopes share that folder and the stdout
 * file, so only one may be open at a time. fail removes the whole directory and aborts;
 * known_fault does so only in strict mode.
 */
#include "fuzz_sandbox.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>

namespace fuzz_support {

namespace {

// Swallows whatever a command writes to std::cerr.
class null_buffer : public std::streambuf {
 protected:
  // Both overrides report success, so a stream writing here does not turn bad.
  int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

null_buffer quiet;

// Prints through C stdio, because an open input_scope may have pointed std::cerr at the null
// buffer.
[[noreturn]] void report_and_abort(const std::string& what) {
  std::fprintf(stderr, "fuzz target finding: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// A sanitizer's report ends the process without the exit handlers; the
// sanitizers call this hook first where they are linked in.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

void remove_at_exit() { remove_private_dir(); }

std::string make_private_dir() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR means /tmp. mkdtemp replaces the six X in place, so templ holds the
  // real path afterwards.
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/dunmere-fuzz-XXXXXX";
  // Not fail(): its clean-up would ask for the directory being made.
  if (!mkdtemp(templ.data())) report_and_abort("cannot create a private directory from " + templ);
  return templ;
}

// Moves descriptor target onto path, returning a copy of the old one.
int redirect(int target, const char* path, int flags) {
  const int saved = dup(target);
  const int fd = ::open(path, flags | O_CLOEXEC, 0644);
  if (saved < 0 || fd < 0 || dup2(fd, target) < 0) fail(std::string("cannot redirect a descriptor to ") + path);
  ::close(fd);
  return saved;
}

void restore(int target, int saved) {
  if (saved < 0) return;
  dup2(saved, target);
  ::close(saved);
}

}  // namespace

const std::string& private_dir() {
  static const std::string dir = [] {
    std::string d = make_private_dir();
    std::filesystem::create_directory(d + "/fixed");
    return d;
  }();
  // Registered after dir is built: exit handlers run in reverse order, so the clean-up runs before
  // dir is destroyed and can still read the path from it.
  static const bool registered = [] {
    std::atexit(remove_at_exit);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(remove_at_exit);
    return true;
  }();
  (void)registered;
  return dir;
}

void remove_private_dir() {
  // Leave the working directory first: it is the input's folder, inside.
  if (chdir("/") != 0) return;
  // With ec a failed removal is ignored instead of thrown, and a second call finds nothing left to
  // remove.
  std::error_code ec;
  std::filesystem::remove_all(private_dir(), ec);
}

std::string fixed_path(const std::string& name) { return private_dir() + "/fixed/" + name; }

std::string source_path(const std::string& relative) { return std::string(DUNMERE_FUZZ_DIR) + "/" + relative; }

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test below also sees a late write error such as a full
  // disk.
  out.close();
  if (!out) fail("cannot write " + path);
}

void write_gzip_file(const std::string& path, std::string_view bytes) {
  gzFile gz = gzopen(path.c_str(), "wb");
  if (!gz) fail("cannot write " + path);
  if (!bytes.empty() && gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size()))
    fail("cannot compress into " + path);
  // gzclose writes out what is still buffered, so its result matters as much as that of gzwrite.
  if (gzclose(gz) != Z_OK) fail("cannot finish " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

input_scope::input_scope(bool capture_stdout) {
  const std::string& root = private_dir();
  // Counted before the scope opens descriptors of its own; the destructor counts again after
  // closing them, so a surplus comes from the input.
  open_fds_ = open_descriptor_count();
  dir_ = root + "/input";
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  if (!std::filesystem::create_directory(dir_, ec)) fail("cannot create " + dir_);
  saved_cwd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (saved_cwd_ < 0 || chdir(dir_.c_str()) != 0) fail("cannot enter " + dir_);
  // Flushed before the redirection, or text buffered earlier would land in this input's output.
  std::cout.flush();
  std::fflush(stdout);
  saved_stdin_ = redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
  if (capture_stdout)
    saved_stdout_ = redirect(STDOUT_FILENO, output_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  if (!std::getenv("FUZZ_VERBOSE")) {
    if (!capture_stdout) saved_stdout_ = redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
    // Only the C++ streams are silenced. Descriptor 2 stays as it is, so findings printed through
    // stderr still appear.
    saved_cerr_ = std::cerr.rdbuf(&quiet);
    saved_clog_ = std::clog.rdbuf(&quiet);
  }
}

input_scope::~input_scope() {
  // Whatever the command left in the stream buffers goes to /dev/null too,
  // and a stream it left failed must not fail the next input.
  std::cout.flush();
  std::fflush(stdout);
  std::cout.clear();
  restore(STDOUT_FILENO, saved_stdout_);
  restore(STDIN_FILENO, saved_stdin_);
  if (saved_cerr_) std::cerr.rdbuf(saved_cerr_);
  if (saved_clog_) std::clog.rdbuf(saved_clog_);
  std::cerr.clear();
  std::clog.clear();
  if (fchdir(saved_cwd_) != 0) fail("cannot return to the working directory");
  ::close(saved_cwd_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  std::filesystem::remove(output_path(), ec);
  const size_t now = open_descriptor_count();
  if (now > open_fds_)
    fail("the input left " + std::to_string(now - open_fds_) + " file descriptor(s) open");
}

std::string input_scope::file(const std::string& name) const { return dir_ + "/" + name; }

// Returns everything written since the scope opened, not just since the last call, so a caller
// that runs several commands must skip what it has seen. It needs a scope that captures stdout;
// otherwise there is no file to read.
std::string input_scope::output() const {
  std::cout.flush();
  std::fflush(stdout);
  return read_file(output_path());
}

// Beside the folder, not in it, so that no relative name reaches it.
std::string input_scope::output_path() const { return private_dir() + "/stdout"; }

std::vector<std::string_view> split_parts(const uint8_t* data, size_t size, size_t max_parts) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  // The last part takes whatever remains, later separators included, so there is always at least
  // one part, possibly empty. The views point into data.
  while (parts.size() + 1 < max_parts) {
    const size_t at = rest.find(PART_SEPARATOR);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + PART_SEPARATOR.size());
  }
  parts.push_back(rest);
  return parts;
}

std::vector<std::string> split_words(std::string_view text, size_t max_tokens) {
  std::vector<std::string> words;
  size_t i = 0;
  // Words beyond max_tokens are dropped: with a limit of 4, the text 7 8 9 10 11 gives 7, 8, 9 and
  // 10.
  while (i < text.size() && words.size() < max_tokens) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    const size_t start = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

size_t open_descriptor_count() {
  DIR* d = opendir("/proc/self/fd");
  // Where /proc/self/fd cannot be opened both counts of a scope are 0, and the leak check stays
  // silent.
  if (!d) return 0;
  size_t n = 0;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the directory stream's own descriptor
}

namespace {
// Read from the environment once at start-up; set_strict can override it later.
bool strict_mode = std::getenv("FUZZ_STRICT") != nullptr;
}  // namespace

void set_strict(bool on) { strict_mode = on; }
bool strict() { return strict_mode; }

void known_fault(const std::string& what) {
  if (strict_mode) fail("known fault: " + what);
}

void fail(const std::string& what) {
  remove_private_dir();  // abort skips the exit handler
  report_and_abort(what);
}

}  // namespace fuzz_support
