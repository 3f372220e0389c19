// An output file named on the command line, written so that nothing the name
// points at is destroyed:
// - a regular file (or a name not yet taken) is written as an unnamed file in
//   the same folder and linked into place only when complete, so that a
//   failed, interrupted or killed run leaves neither a half-written file nor a
//   stray temporary one, and an older file stays whole until then;
// - a symbolic link is followed: its target is the file replaced, the link
//   stays;
// - a device, FIFO or socket (/dev/null, a named pipe, /dev/stdout on a pipe
//   or terminal) is written directly, unless the caller needs a regular file;
// - a name that is the same file as one of the run's inputs is refused;
// - an existing file in a folder where no new file can be made (read-only
//   folder, writable file) is rewritten in place and cut to its new length.
// Where the system has no unnamed files the output is written under
// "<name>.tmp<pid>", which a signal handler removes and which the next run
// of any command writing that name cleans up if its process is gone.
#pragma once

#include <string>
#include <vector>

#include "seq/input_file.hpp"

class output_file {
 public:
  enum class form { closed, unnamed, temp_name, in_place, direct };

  explicit output_file(std::string name);
  // Removes what was written unless commit() succeeded.
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Prepares the file for writing. False, with the reason in error(), when
  // it cannot be written, names one of inputs, or is not a regular file
  // although regular_only asks for one.
  bool open(const std::vector<file_id>& inputs = {}, bool regular_only = false);
  int fd() const { return fd_; }
  form how() const { return form_; }
  const std::string& name() const { return name_; }
  // Why open() or commit() failed (the system's message or ours).
  const std::string& error() const { return error_; }
  // " (<why>)" when open() refused a name that could have been opened (an
  // input of the run, not a regular file), "" otherwise: commands add it to
  // their usual message.
  std::string refusal_note() const { return refused_ ? " (" + error_ + ")" : ""; }

  // Closes the file and puts it in place under its name. False (and nothing
  // left behind) when either fails.
  bool commit();
  // Closes and removes what was written (a direct output is only closed).
  void discard();

  // Whether unnamed files are tried at all (they are by default); off, every
  // staged output takes the named temporary form, as on a file system that
  // has no unnamed files. For tests of that form.
  static void use_unnamed_files(bool use);

 private:
  bool open_staged(const std::string& target, bool exists, unsigned mode);
  bool fail(const std::string& why);
  bool refuse(const std::string& why);

  std::string name_;
  std::string target_;     // the file the name resolves to (symbolic links followed)
  std::string temp_name_;  // temp_name form only
  std::string error_;
  int fd_ = -1;
  form form_ = form::closed;
  bool committed_ = false;
  bool refused_ = false;
};

// Follows symbolic links from name to the path of the file they end at (which
// may not exist yet); name itself when it is no link. False on a loop.
bool resolve_output_path(const std::string& name, std::string& target);
