/*
 * Checks that output_file keeps new output aside until commit, so that an interrupted or abandoned
 * run leaves the older file as it was. Each test opens an output, usually writes through its
 * descriptor and then commits, discards or drops it, and compares file contents and folder
 * listings afterwards. The whole suite runs once for each way of staging, chosen by a bool
 * parameter.
 */
#include "seq/output_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "support/cli.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::scratch_dir;
using testing_support::write_file;

// The names in a folder, sorted.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so listings can be compared only once sorted.
  std::sort(names.begin(), names.end());
  return names;
}

// Makes a single write call and counts a short write as a failure. The output must already be
// open, since fd() is used directly.
bool write_text(output_file& out, const std::string& text) {
  return ::write(out.fd(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Both ways of staging a file: unnamed, and the named temporary fallback.
class OutputFile : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { output_file::use_unnamed_files(GetParam()); }
  // The setting belongs to the class, not to one object, so it would otherwise carry over into
  // later tests in the same process.
  void TearDown() override { output_file::use_unnamed_files(true); }
};

TEST_P(OutputFile, NamesTakeTheOutputWithoutDestroyingWhatTheyPointAt) {
  scratch_dir dir;
  const std::string in = dir.file("in.fa");
  write_file(in, "input");
  write_file(dir.file("old.out"), "old text, longer than the new");
  chmod(dir.file("old.out").c_str(), 0640);
  write_file(dir.file("target.out"), "old");
  // The link targets are relative, so they resolve against the scratch folder and not the working
  // directory.
  fs::create_symlink("target.out", dir.file("link.out"));
  fs::create_symlink("link2b.out", dir.file("link2.out"));
  fs::create_symlink("made.out", dir.file("link2b.out"));
  struct form {
    std::string name;    // given as the output
    std::string target;  // the file that must end up with the text
  };
  const std::vector<form> forms = {
      {"new.out", "new.out"},      // a new name
      {"old.out", "old.out"},      // an existing file, replaced whole
      {"link.out", "target.out"},  // a link: its target is replaced
      {"link2.out", "made.out"},   // a chain of links to nothing yet
  };
  for (const form& f : forms) {
    const auto before = entries(dir.path());
    output_file out(dir.file(f.name));
    ASSERT_TRUE(out.open({identify_path(in)})) << f.name << ": " << out.error();
    ASSERT_TRUE(write_text(out, "new"));
    // Nothing visible changes before the commit.
    if (GetParam()) {
      // Compared only for unnamed staging, because a named temporary file shows up in the listing
      // until the commit.
      EXPECT_EQ(entries(dir.path()), before) << f.name;
    }
    // The exists call follows links, so this asks about the final target: old.out and target.out
    // are there beforehand, new.out and made.out are not.
    EXPECT_EQ(fs::exists(dir.file(f.target)), f.name != "new.out" && f.name != "link2.out") << f.name;
    ASSERT_TRUE(out.commit()) << f.name << ": " << out.error();
    EXPECT_EQ(read_file(dir.file(f.target)), "new") << f.name;
    for (const std::string& e : entries(dir.path())) EXPECT_EQ(e.find(".tmp"), std::string::npos) << f.name;
  }
  // Looks at the links themselves without following them, so a commit that replaced a link with a
  // regular file would fail here.
  for (const char* link : {"link.out", "link2.out", "link2b.out"}) EXPECT_TRUE(fs::is_symlink(dir.file(link)));
  // The replaced file keeps its permissions.
  struct stat st {};
  ASSERT_EQ(stat(dir.file("old.out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(read_file(in), "input");
}

TEST_P(OutputFile, RefusesAnInputAFolderAndADeviceWhereAFileIsNeeded) {
  scratch_dir dir;
  const std::string in = dir.file("in.fa");
  write_file(in, "input");
  fs::create_hard_link(in, dir.file("hard.fa"));
  fs::create_symlink("in.fa", dir.file("soft.fa"));
  fs::create_directory(dir.file("folder"));
  struct refusal {
    std::string name;
    bool regular_only;
    std::string note;  // refusal_note(), "" for a plain failure
  };
  // The hard link is a second name for the same file and the soft link leads to it, so comparing
  // path strings would not catch either.
  const std::vector<refusal> cases = {
      {in, false, " (it is also an input of this run)"},
      {dir.file("hard.fa"), false, " (it is also an input of this run)"},
      {dir.file("soft.fa"), false, " (it is also an input of this run)"},
      {dir.file("folder"), false, ""},
      {dir.file("no/such/folder/x"), false, ""},
      {"/dev/zero", true, " (not a regular file)"},
  };
  for (const refusal& c : cases) {
    output_file out(c.name);
    EXPECT_FALSE(out.open({identify_path(in)}, c.regular_only)) << c.name;
    EXPECT_FALSE(out.error().empty()) << c.name;
    EXPECT_EQ(out.refusal_note(), c.note) << c.name;
  }
  EXPECT_EQ(read_file(in), "input");
  // A refused open must not leave a temporary file behind either.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "hard.fa", "in.fa", "soft.fa"}));
}

TEST_P(OutputFile, DevicesAreWrittenDirectlyAndKept) {
  output_file out("/dev/zero");
  // The same device is refused above when a regular file is demanded; with the default arguments
  // it is accepted.
  ASSERT_TRUE(out.open());
  EXPECT_EQ(out.how(), output_file::form::direct);
  EXPECT_TRUE(write_text(out, "text"));
  EXPECT_TRUE(out.commit());
  struct stat st {};
  ASSERT_EQ(stat("/dev/zero", &st), 0);
  // Still a character device, so the commit did not put a regular file in its place.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_P(OutputFile, AFailedOrKilledRunLeavesTheOlderFileAndNothingElse) {
  scratch_dir dir;
  const std::string name = dir.file("x.pidx");
  write_file(name, "older");
  {
    output_file out(name);  // dropped without a commit
    ASSERT_TRUE(out.open());
    write_text(out, "half");
  }
  {
    output_file out(name);
    ASSERT_TRUE(out.open());
    write_text(out, "half");
    out.discard();
  }
  EXPECT_EQ(read_file(name), "older");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"x.pidx"});
  // A signal in the middle: the handler removes a named temporary file.
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves by the signal or by _exit, so it never runs the destructor of its copy of
    // dir. Codes 2 and 3 mean that open failed or that the signal did not end the process; both
    // fail the WIFSIGNALED check in the parent.
    if (child == 0) {
      output_file out(name);
      if (!out.open()) _exit(2);
      write_text(out, "half");
      raise(sig);
      _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_EQ(read_file(name), "older") << sig;
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"x.pidx"}) << sig;
  }
}

TEST_P(OutputFile, TemporaryFilesOfRunsThatAreGoneAreRemoved) {
  scratch_dir dir;
  const std::string name = dir.file("x.pidx");
  // A process id that is not running, and this process's parent, which is.
  pid_t gone = 4194000;
  while (kill(gone, 0) == 0 || errno != ESRCH) ++gone;
  // Signal 0 sends nothing and only tests for the process. The loop insists on ESRCH because
  // another error, such as EPERM, can mean that the process exists.
  const std::string dead = "x.pidx.tmp" + std::to_string(gone);
  const std::string alive = "x.pidx.tmp" + std::to_string(getppid());
  // Only the first two should go. The others belong to a live process, have a tail that is not a
  // plain process id, or sit beside a different output name.
  for (const std::string& n : {dead, dead + ".3", alive, std::string("x.pidx.tmpabc"), std::string("x.pidx.tmp12x"),
                               std::string("y.pidx.tmp" + std::to_string(gone))})
    write_file(dir.file(n), "left over");
  output_file out(name);
  ASSERT_TRUE(out.open());
  write_text(out, "new");
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(read_file(name), "new");
  std::vector<std::string> want = {alive, "x.pidx", "x.pidx.tmp12x", "x.pidx.tmpabc",
                                   "y.pidx.tmp" + std::to_string(gone)};
  // Process ids differ between runs, so the place of the live file among the other names is not
  // known in advance.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(entries(dir.path()), want);
}

// The generator's names become part of the test names, where googletest takes only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Staging, OutputFile, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Unnamed" : "NamedTemporary");
                         });

}  // namespace
