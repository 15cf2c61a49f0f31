// Guarded temporary paths go when a signal or exit() ends the process before their owner could
// remove them. Each case runs in a child process made by fork(), which is what ends.

#include "quorl/temporary_path_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "io_fixtures.h"

namespace {

namespace fs = std::filesystem;
using quorl::TemporaryPathGuard;
using Kind = TemporaryPathGuard::Kind;

// Runs body in a child process; answers its wait status.
int inChild(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// A write to a pipe whose reader is gone: the pipe signal as a closed `| head` sends it.
void writeToClosedPipe() {
  int fds[2];
  if (::pipe(fds) != 0) ::_exit(90);
  ::close(fds[0]);
  (void)::write(fds[1], "x", 1);
}

TEST(TemporaryPathGuardTest, AnEndingSignalRemovesGuardedFilesAndFoldersAndEndsTheProcess) {
  struct Row {
    const char* name;
    int signal;
    std::function<void()> raise;
  };
  const Row rows[] = {
      {"SIGINT", SIGINT, [] { ::raise(SIGINT); }},
      {"SIGTERM", SIGTERM, [] { ::raise(SIGTERM); }},
      {"SIGHUP", SIGHUP, [] { ::raise(SIGHUP); }},
      {"SIGPIPE from a write", SIGPIPE, writeToClosedPipe},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    iotest::TempDir dir;
    const std::string file = dir.write("out.tmp-abc", "partial");
    const std::string folder = dir.file("sheets");
    dir.write("sheets/1.csv", "a");
    dir.write("sheets/.hidden", "b");
    for (int i = 0; i < 300; ++i) dir.write("sheets/many-" + std::to_string(i) + ".csv", "c");
    const std::string released = dir.write("kept.txt", "k");
    const std::string unguarded = dir.write("other.txt", "o");
    const int status = inChild([&] {
      TemporaryPathGuard f(file, Kind::kFile), d(folder, Kind::kFolder), r(released, Kind::kFile);
      r.release();
      row.raise();
      ::_exit(91);  // the signal did not end the process
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), row.signal);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(released));
    EXPECT_TRUE(fs::exists(unguarded));
  }
}

TEST(TemporaryPathGuardTest, ExitRemovesWhatIsStillGuarded) {
  iotest::TempDir dir;
  const std::string file = dir.write("left.tmp", "x");
  const int status = inChild([&] {
    // An owner that never gets to remove its file nor to drop its guard.
    alignas(TemporaryPathGuard) static unsigned char storage[sizeof(TemporaryPathGuard)];
    new (storage) TemporaryPathGuard(file, Kind::kFile);
    std::exit(3);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_FALSE(fs::exists(file));
}

TEST(TemporaryPathGuardTest, AChildEndedByASignalLeavesItsParentsPaths) {
  iotest::TempDir dir;
  const std::string file = dir.write("parents.tmp", "x");
  TemporaryPathGuard guard(file, Kind::kFile);
  ASSERT_TRUE(guard.active());
  const int status = inChild([] { ::raise(SIGTERM); });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(fs::exists(file));
}

TEST(TemporaryPathGuardTest, ARelativePathIsTheOneNamedWhenItWasGuarded) {
  iotest::TempDir dir;
  const std::string file = dir.write("relative.tmp", "x");
  const int status = inChild([&] {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(92);
    TemporaryPathGuard guard("relative.tmp", Kind::kFile);
    if (::chdir("/") != 0) ::_exit(93);
    ::raise(SIGTERM);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(fs::exists(file));
}

TEST(TemporaryPathGuardTest, AFullTableGuardsNoMoreAndFreesSlotsOnRelease) {
  std::vector<TemporaryPathGuard> guards;
  for (int i = 0; i < 200; ++i) guards.emplace_back("/nonexistent/guard-" + std::to_string(i), Kind::kFile);
  EXPECT_FALSE(guards.back().active());
  guards.clear();
  EXPECT_TRUE(TemporaryPathGuard("/nonexistent/again", Kind::kFile).active());
}

}  // namespace
