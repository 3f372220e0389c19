// An output file written under a temporary name in the same folder and renamed
// into place only when complete, so that a failed or interrupted run never
// leaves a half-written file under the final name (nor replaces an older one).
#pragma once

#include <string>

class staged_file {
 public:
  explicit staged_file(std::string final_name);
  // Removes the temporary file unless commit() succeeded.
  ~staged_file();
  staged_file(const staged_file&) = delete;
  staged_file& operator=(const staged_file&) = delete;

  // Creates the temporary file. False when it cannot be created.
  bool open();
  // Descriptor of the temporary file, -1 before open().
  int fd() const { return fd_; }
  // Closes the temporary file and renames it to the final name. False (and the
  // temporary file removed) when either fails.
  bool commit();
  // Closes and removes the temporary file.
  void discard();

  const std::string& temp_name() const { return temp_name_; }

 private:
  std::string final_name_;
  std::string temp_name_;
  int fd_ = -1;
  bool committed_ = false;
};
