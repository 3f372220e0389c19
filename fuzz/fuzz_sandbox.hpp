// What every fuzz target stands on: a private directory for its files, a
// scope that runs one input quietly in a fresh folder and checks that the
// input left no descriptor and no file behind, and the splitting of one fuzz
// input into the several files or arguments a command takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_support {

// The process's own directory under $TMPDIR (or /tmp), made on first use and
// removed when the process exits normally.
const std::string& private_dir();

// Removes the private directory now, for a process about to end without its
// exit handlers (a death test's child, say).
void remove_private_dir();

// Path of a file that lives for the whole process (the tiny index, say).
std::string fixed_path(const std::string& name);

// Path of a file of the committed fuzz tree (fuzz/data/tiny_ref.fa, say).
std::string source_path(const std::string& relative);

// Writes bytes to path; aborts when it cannot, since a target that cannot set
// up its input tests nothing.
void write_file(const std::string& path, std::string_view bytes);
void write_gzip_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);

// Runs one input: makes a fresh empty folder the working directory, points
// standard input and output at /dev/null and silences std::cerr (sanitizer
// reports still reach descriptor 2), and on leaving puts everything back,
// removes the folder with whatever the command wrote there, and aborts when a
// descriptor opened during the input is still open. With capture_stdout,
// standard output goes to a file beside the folder instead, for output(). With
// FUZZ_VERBOSE set in the environment the command's messages are kept, for
// triage.
class input_scope {
 public:
  explicit input_scope(bool capture_stdout = false);
  ~input_scope();
  input_scope(const input_scope&) = delete;
  input_scope& operator=(const input_scope&) = delete;

  // Path of name inside the input's folder; plain names work too, since the
  // folder is the working directory.
  std::string file(const std::string& name) const;
  const std::string& dir() const { return dir_; }

  // What the command wrote to standard output so far (capture_stdout only).
  std::string output() const;

 private:
  std::string output_path() const;

  std::string dir_;
  int saved_cwd_ = -1;
  int saved_stdin_ = -1;
  int saved_stdout_ = -1;
  std::streambuf* saved_cerr_ = nullptr;
  std::streambuf* saved_clog_ = nullptr;
  size_t open_fds_ = 0;
};

// The line that separates the parts of a multi-file input.
inline constexpr std::string_view PART_SEPARATOR = "\n--8<--\n";

// Splits data at PART_SEPARATOR into at most max_parts parts (the last part
// keeps any further separators).
std::vector<std::string_view> split_parts(const uint8_t* data, size_t size, size_t max_parts);

// Splits text at white space into at most max_tokens words.
std::vector<std::string> split_words(std::string_view text, size_t max_tokens);

// Number of descriptors the process has open.
size_t open_descriptor_count();

// Prints what went wrong and aborts: the finding of a property check.
[[noreturn]] void fail(const std::string& what);

// A fault that is known and not mended yet (its input is kept as an open-*
// regression). It fails like any finding only in strict mode, so that the
// fuzzer can look past it in the meantime.
void known_fault(const std::string& what);

// Strict mode: on with FUZZ_STRICT set in the environment, or by the replay
// test for the open regressions.
void set_strict(bool strict);
bool strict();

}  // namespace fuzz_support
