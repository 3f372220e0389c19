/*
 * Opens inputs as raw descriptors and identifies files by device and inode, so two different paths
 * to one file compare as the same. The standard input names lead to the process's existing
 * descriptor both for opening and for identifying. A failed lookup gives a default file_id, whose
 * known flag is false and which therefore matches nothing.
 */
#include "seq/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

file_id from_stat(const struct stat& st) {
  file_id id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.known = true;
  id.regular = S_ISREG(st.st_mode);
  return id;
}

}  // namespace

file_id identify_fd(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  return from_stat(st);
}

file_id identify_path(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return from_stat(st);
}

bool is_stdin_name(const std::string& path) { return path == "-" || path == "/dev/stdin"; }

file_id identify_input(const std::string& path) {
  return is_stdin_name(path) ? identify_fd(STDIN_FILENO) : identify_path(path);
}

// On success the caller owns the descriptor and must close it or pass it on to a stream that will.
int open_input_fd(const std::string& path, std::string& why, bool refuse_directory) {
  // A duplicate, so that closing the reader leaves standard input itself open.
  const int fd = is_stdin_name(path) ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                     : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  // A directory opens, and then reads as an error or as nothing at all.
  struct stat st {};
  if (refuse_directory && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    why = "it is a directory";
    return -1;
  }
  return fd;
}

std::string gz_error_text(gzFile gz) {
  int code = Z_OK;
  const char* msg = gz ? gzerror(gz, &code) : nullptr;
  std::string text = msg && *msg ? msg : "read error";
  // For "<fd:3>: data error", start is 0 and end is 5, so the text resumes at 8 with "data error".
  // Text without the complete prefix is returned unchanged.
  const size_t start = text.find("<fd:");
  if (start == std::string::npos) return text;
  const size_t end = text.find(">: ", start);
  if (end == std::string::npos) return text;
  return text.substr(0, start) + text.substr(end + 3);
}
