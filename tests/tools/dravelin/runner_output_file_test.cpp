// What a run leaves on disk: --output on targets that are not plain files (FIFOs, device nodes,
// links, folders, the process's own standard output), the mode and owner of a replaced file, and
// the temporary files of --output and of a workbook run when a signal or a closed pipe ends the
// run. Device nodes and FIFOs are made in the test's own folder.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "runner_support.h"
#include "workbook_fixture.h"

// No standard header has to declare environ, so the program does it itself. spawnRunner reads it
// to hand the test's own environment on to the runner.
extern char** environ;

using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// What the runner prints for source() in its default form: one JSON object a line, with the values
// kept as strings. The tests compare it byte for byte, line end included.
constexpr char kRecords[] = "{\"a\":\"1\",\"b\":\"2\"}\n";

// Googletest builds a new fixture object for each test, so tests do not see one another's files.
// Within one test all runs share the folder, which is why the cases and loops below use distinct
// names or clear up between rounds.
class RunnerOutputFile : public ::testing::Test {
 protected:
  // Missing parent folders are made first, so a name such as data/real.json works. The stream is a
  // temporary that closes at the end of its statement, so the content is on disk before the path
  // is returned. A file already there is emptied but stays the same file, with its mode and owner.
  std::string file(const std::string& name, const std::string& content) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return path(name);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Names in folder (the test's folder by default) that look like a temporary file of --output.
  std::vector<std::string> temporaries(const fs::path& folder = {}) const {
    // Looks at the direct entries of one folder and does not descend. A test that expects
    // temporary files elsewhere has to name that folder, as the case with the chain of links does.
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder.empty() ? dir_ : folder))
      if (e.path().filename().string().find(".tmp-") != std::string::npos) out.push_back(e.path().string());
    return out;
  }
  // The order of a directory listing is unspecified, so a comparison with more than one expected
  // name would have to sort first.
  std::vector<std::string> entries(const fs::path& folder) const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    return out;
  }
  // The small csv file whose one record is kRecords.
  std::string source() { return file("in.csv", "a,b\n1,2\n"); }
  // Runs the shell text `around` with @ standing for the runner writing the source to target.
  RunResult writeTo(const std::string& target, const std::string& around = "@") {
    // The paths stand between single quotes in the shell text, so a target must not hold a single
    // quote itself. source() writes in.csv anew on each call.
    const std::string runner = "'" + std::string(DRAVELIN_RUNNER_PATH) + "' --no-progress '" + source() +
                               "' HasColumnNames=true -o '" + target + "'";
    std::string shell = around;
    // The first @ is the one replaced, so nothing before the runner's place in the text may hold
    // that character. Text without an @ makes replace throw std::out_of_range, because find then
    // gives npos.
    shell.replace(shell.find('@'), 1, runner);
    return runShell(shell);
  }

  // Must stay above dir_: members are initialised in the order they are declared, and dir_ is
  // bound to what folder_ returns.
  testsupport::TempFolder folder_{"runner-output"};
  const fs::path& dir_ = folder_.path();
};

// symlink_status does not follow links. A link therefore reports itself and not its target, which
// lets a test tell a link that was written through from one that was replaced by a file.
fs::file_type typeOf(const std::string& p) { return fs::symlink_status(p).type(); }

// On Linux major number 1 is the memory devices, where minor 3 is the null device and minor 7 the
// full one. Making a device node needs privilege, hence the needsRoot cases.
bool makeDevice(const std::string& p, unsigned minor) {
  return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

// Starts the runner with args, its standard output going to stdoutFd and its standard error to
// errPath, the ending signals at their defaults and `ignored` (0: none) ignored.
pid_t spawnRunner(const std::vector<std::string>& args, int stdoutFd, const std::string& errPath,
                  const std::vector<std::string>& environment = {}, int ignored = 0) {
  // words owns the text that argv points into. The list has to be complete before the first
  // pointer is taken, since a growing vector moves its strings.
  std::vector<std::string> words{DRAVELIN_RUNNER_PATH, "--no-progress"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The caller's entries go in front of the inherited ones. With TMPDIR set in both, a lookup that
  // stops at the first match, as glibc's getenv does, finds the caller's value.
  std::vector<std::string> envText(environment);
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in order before it starts the runner. Passing
  // STDOUT_FILENO leaves the runner on the test's own standard output.
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  // O_TRUNC empties the file for every start, so a loop that reuses one errPath never reads the
  // messages of an earlier round.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The test process may itself have been started with some of these signals ignored, and the
  // child would inherit that. Setting them to default makes the outcome independent of how the
  // tests were launched.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    if (s != ignored) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without this flag posix_spawn takes no notice of the set given above.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // An ignored signal stays ignored across exec, as under nohup.
  struct sigaction before {};
  // The child inherits the disposition the parent has when it is spawned, so the parent ignores
  // the signal for that moment and puts its old disposition back straight after. The signal was
  // also left out of defaults, or the child would reset it.
  if (ignored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(ignored, &ignore, &before);
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  if (ignored) ::sigaction(ignored, &before, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns an error number, 0 for success. Callers must check for a pid above 0
  // before they use it: kill with -1 would signal every process the test is allowed to reach.
  return rc == 0 ? pid : -1;
}

// Tries up to 1000 times with 10 ms between, so it gives up after ten seconds or a little more.
// The condition is tested before the first sleep, and it may have effects of its own:
// HeldSource::start opens its file in it.
bool waitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A csv source that is a FIFO the test feeds: the runner reads its first lines and then waits
// for more, in the middle of its run, until the test closes it.
class HeldSource {
 public:
  // The FIFO has to exist before the runner is started, so the object is built ahead of
  // spawnRunner. mkfifo does not replace an existing name, and a test that reuses the path removes
  // it first.
  explicit HeldSource(const std::string& path) : path_(path) { ::mkfifo(path.c_str(), 0600); }
  /// Opens the FIFO once the runner has opened it and writes the first lines.
  bool start() {
    // Without a reader a non-blocking open fails: a runner that never opens it fails the test.
    if (!waitFor([&] { return (fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; })) return false;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    // The column names and one record, 8 bytes in all. That fits in an empty pipe at once, so the
    // write neither blocks nor comes up short.
    const std::string head = "a,b\n1,2\n";
    return fd_ >= 0 && ::write(fd_, head.data(), head.size()) == static_cast<ssize_t>(head.size());
  }
  // Closing the last writing end is what gives the runner its end of file. A second call does
  // nothing, because fd_ is then -1.
  void finish() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Covers a test that leaves early at a failed ASSERT: a runner still reading gets the end of its
  // input instead of waiting on.
  ~HeldSource() { finish(); }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

TEST_F(RunnerOutputFile, TargetsThatAreNotPlainFilesAreWrittenThroughOrRefused) {
  // Without root the device cases are skipped and the others still run, so the test passes for an
  // ordinary user.
  const bool root = ::geteuid() == 0;
  if (!root) std::fprintf(stderr, "not root: the device node cases are left out\n");
  struct Case {
    const char* name;
    bool needsRoot;
    std::function<std::string()> make;  // makes the target, answers the name given to -o
    std::string around;                 // the shell text around the run (writeTo)
    int exitCode;
    const char* message;                          // in stderr, "" for none
    std::function<void(const RunResult&)> check;  // what is on disk afterwards
  };
  // The lambdas run later, in the loop below, while the shell texts are put together right here,
  // before any target exists. That works because path only builds a name.
  const std::vector<Case> cases = {
      {"a FIFO gets the records and stays a FIFO", false,
       [&] {
         ::mkfifo(path("fifo").c_str(), 0600);
         return path("fifo");
       },
       // The FIFO's reader; bounded in time, should the runner never open it.
       "{ timeout 20 cat '" + path("fifo") + "' >'" + path("from-fifo") + "' & @; rc=$?; wait; exit $rc; }",
       0, "",
       [&](const RunResult&) {
         // The shell waits for cat before it ends, so from-fifo is complete by now. It keeps the
         // runner's exit code in rc across that wait, and that is the code compared in the loop.
         EXPECT_EQ(typeOf(path("fifo")), fs::file_type::fifo);
         EXPECT_EQ(testsupport::fileBytes(path("from-fifo")), kRecords);
       }},
      {"a null device swallows them and stays a device", true,
       [&] {
         makeDevice(path("null"), 3);
         return path("null");
       },
       "@", 0, "", [&](const RunResult&) { EXPECT_EQ(typeOf(path("null")), fs::file_type::character); }},
      {"a full device fails with the system's word and stays a device", true,
       [&] {
         // A write to this device fails with ENOSPC, whose system text is the message expected
         // below.
         makeDevice(path("full"), 7);
         return path("full");
       },
       "@", 1, "No space left on device",
       [&](const RunResult&) { EXPECT_EQ(typeOf(path("full")), fs::file_type::character); }},
      {"a folder is refused and left as it is", false,
       [&] {
         file("folder/kept.txt", "kept");
         return path("folder");
       },
       "@", 1, "Is a directory",
       [&](const RunResult&) {
         EXPECT_EQ(entries(path("folder")), std::vector<std::string>{"kept.txt"});
         EXPECT_EQ(testsupport::fileBytes(path("folder/kept.txt")), "kept");
       }},
      {"a link to a file replaces the file and stays a link", false,
       [&] {
         file("real.json", "earlier\n");
         // The link holds a bare relative name, which is resolved from the folder the link is in.
         // Renaming a finished file onto link.json would leave a plain file there, and the symlink
         // check would fail.
         fs::create_symlink("real.json", path("link.json"));
         return path("link.json");
       },
       "@", 0, "",
       [&](const RunResult&) {
         EXPECT_EQ(typeOf(path("link.json")), fs::file_type::symlink);
         EXPECT_EQ(fs::read_symlink(path("link.json")), "real.json");
         EXPECT_EQ(testsupport::fileBytes(path("real.json")), kRecords);
       }},
      {"a chain of relative links across folders ends at the file it names", false,
       [&] {
         file("data/real.json", "earlier\n");
         fs::create_directories(path("links"));
         // Each link is resolved from its own folder: first leads to links/second, and
         // ../data/real.json from links leads to data/real.json. Taken from the folder of first,
         // the same text would point outside the test's folder.
         fs::create_symlink("../data/real.json", path("links/second"));
         fs::create_symlink("links/second", path("first"));
         return path("first");
       },
       "@", 0, "",
       [&](const RunResult&) {
         EXPECT_EQ(testsupport::fileBytes(path("data/real.json")), kRecords);
         EXPECT_EQ(typeOf(path("first")), fs::file_type::symlink);
         EXPECT_EQ(typeOf(path("links/second")), fs::file_type::symlink);
         // The check at the end of the loop sees the top folder alone, so the two folders on the
         // way are looked at here.
         EXPECT_TRUE(temporaries(path("data")).empty());
         EXPECT_TRUE(temporaries(path("links")).empty());
       }},
      {"a dangling link makes the file it names", false,
       [&] {
         fs::create_symlink("made.json", path("dangling"));
         return path("dangling");
       },
       "@", 0, "",
       [&](const RunResult&) {
         EXPECT_EQ(typeOf(path("dangling")), fs::file_type::symlink);
         EXPECT_EQ(testsupport::fileBytes(path("made.json")), kRecords);
       }},
      {"a loop of links is refused", false,
       [&] {
         // The two links name each other, so following them never reaches a file and the system
         // answers ELOOP.
         fs::create_symlink("loop-b", path("loop-a"));
         fs::create_symlink("loop-a", path("loop-b"));
         return path("loop-a");
       },
       "@", 1, "Too many levels of symbolic links",
       [&](const RunResult&) { EXPECT_EQ(typeOf(path("loop-a")), fs::file_type::symlink); }},
      {"the process's own standard output, a pipe", false,
       [&] {
         // /proc/self is resolved by the process that opens it, so the link means the runner's own
         // descriptor 1, here the pipe to cat.
         fs::create_symlink("/proc/self/fd/1", path("stdout"));
         return path("stdout");
       },
       "@ | cat", 0, "", [&](const RunResult& r) { EXPECT_EQ(r.out, kRecords); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Skipped before make is called, so no device node is attempted without root.
    if (c.needsRoot && !root) continue;
    const RunResult r = writeTo(c.make(), c.around);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // An empty message asks for an entirely empty standard error, which is stricter than leaving
    // the text unchecked.
    if (*c.message)
      EXPECT_THAT(r.err, HasSubstr(c.message));
    else
      EXPECT_EQ(r.err, "");
    c.check(r);
    EXPECT_TRUE(temporaries().empty());
  }
}

TEST_F(RunnerOutputFile, StandardOutputNamedByItsDescriptorKeepsWhatItHolds) {
  // Appended to a file: the records go after what the file held, by the shell's own descriptor.
  fs::create_symlink("/proc/self/fd/1", path("stdout"));
  file("log.txt", "earlier\n");
  const RunResult r = writeTo(path("stdout"), "{ @ >>'" + path("log.txt") + "'; }");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Renaming a new file over log.txt or truncating it would lose the first line. Both parts in
  // this order show that the records went through the open descriptor.
  EXPECT_EQ(testsupport::fileBytes(path("log.txt")), std::string("earlier\n") + kRecords);
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(RunnerOutputFile, AReplacedFileKeepsItsModeAndOwner) {
  // None of these is 0644, the mode a new file gets under the common umask 022, so a replacement
  // that just took a fresh file's mode would be noticed.
  for (mode_t mode : {0600, 0640, 0604}) {
    // The trace shows the mode in decimal: 0640 appears as 416.
    SCOPED_TRACE(mode);
    const std::string out = file("out.json", "earlier\n");
    ::chmod(out.c_str(), mode);
    const bool root = ::geteuid() == 0;
    // Giving a file away needs root. The two ids differ from each other and from root's 0, so a
    // swapped or a lost owner would both show.
    if (root) ASSERT_EQ(::chown(out.c_str(), 4321, 4322), 0);
    const RunResult r = writeTo(out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testsupport::fileBytes(out), kRecords);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The mask drops the file type bits: 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, mode);
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4322u);
    }
    // Writing to the existing file would keep its inode, and with it the owner set in this round.
    fs::remove(out);
  }
  // A new file gets the mode the umask gives.
  const RunResult r = writeTo(path("new.json"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The umask can be read only by setting it, so it goes to 0 and straight back. The runner
  // inherits it from this process; with 022 the new file must have 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(path("new.json")).permissions()), 0666 & ~mask);
}

TEST_F(RunnerOutputFile, TheTemporaryFileGoesWhenASignalEndsTheRun) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string out = file("out.json", "earlier\n");
    // The runner is held in the middle of its input, so the signal meets it with the temporary
    // file open and the target not yet replaced.
    HeldSource held(path("held.csv"));
    const pid_t pid =
        spawnRunner({path("held.csv"), "HasColumnNames=true", "-o", out}, STDOUT_FILENO, path("err"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(held.start());
    // Sent any earlier, the signal could end the runner before it had anything to remove, and the
    // later checks would pass without showing anything.
    ASSERT_TRUE(waitFor([&] { return !temporaries().empty(); })) << "no temporary file appeared";
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The source is closed only after the runner is gone, so it is the signal and not the end of
    // input that ends it.
    held.finish();
    // The runner must die of the signal itself. An ordinary exit with 128 plus the signal's number
    // would fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(temporaries().empty());
    EXPECT_EQ(testsupport::fileBytes(out), "earlier\n");
    // The next round makes its FIFO under the same name, which must be free by then.
    fs::remove(path("held.csv"));
  }
}

TEST_F(RunnerOutputFile, ARunWithHangupsIgnoredRunsOn) {
  const std::string out = file("out.json", "earlier\n");
  HeldSource held(path("held.csv"));
  const pid_t pid = spawnRunner({path("held.csv"), "HasColumnNames=true", "-o", out}, STDOUT_FILENO,
                                path("err"), {}, SIGHUP);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(held.start());
  ASSERT_TRUE(waitFor([&] { return !temporaries().empty(); }));
  ::kill(pid, SIGHUP);
  // Here the source is closed before the wait: the runner outlives the signal and needs the end of
  // its input to finish. In the other order waitpid would never return.
  held.finish();
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << testsupport::fileBytes(path("err"));
  EXPECT_EQ(testsupport::fileBytes(out), kRecords);
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(RunnerOutputFile, TheSheetFilesOfAWorkbookGoWhenAPipeOrASignalEndsTheRun) {
  // Enough rows that the output outgrows a pipe's buffer.
  std::vector<std::vector<std::string>> rows{{"n", "text"}};
  // A line of output has at least 56 bytes, so one sheet gives more than 220,000, well beyond the
  // 65,536 a Linux pipe holds by default.
  for (int i = 0; i < 4000; ++i) rows.push_back({std::to_string(i), "a value long enough to fill the pipe"});
  const std::string book = path("book.xlsx");
  sheetfixture::writeWorkbook(book, {{"One", rows}, {"Two", rows}});
  // TMPDIR points at this empty folder, so whatever is found in it comes from the runner.
  const std::string tmp = path("tmp");
  fs::create_directories(tmp);

  const RunResult head =
      runShell("TMPDIR='" + tmp + "' '" + DRAVELIN_RUNNER_PATH + "' --no-progress '" + book + "' | head -1");
  EXPECT_EQ(head.out, "{\"n\":\"0\",\"text\":\"a value long enough to fill the pipe\"}\n");
  EXPECT_TRUE(entries(tmp).empty()) << "after | head -1";

  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    // The reading end stays open until the runner has been waited for. Closed sooner, it would let
    // the pipe signal end the run in place of the signal under test.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Nobody reads the pipe: the runner stops in the middle of its output, the sheet files made.
    const pid_t pid = spawnRunner({book}, fds[1], path("err"), {"TMPDIR=" + tmp});
    ::close(fds[1]);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor([&] { return !entries(tmp).empty(); })) << "no sheet folder appeared";
    // The folder shows up before the output starts, so the pause gives the runner time to get on
    // to writing and fill the pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(entries(tmp).empty());
  }
}

TEST_F(RunnerOutputFile, AWorkbookOnStandardInputIsReadAsFromItsFile) {
  const std::string book = path("book.xlsx");
  sheetfixture::writeWorkbook(book, {{"One", {{"a", "b"}, {"1", "2"}}}, {"Two", {{"c"}, {"3"}}}});
  const std::string tmp = path("tmp");
  fs::create_directories(tmp);
  const std::string runner = "TMPDIR='" + tmp + "' '" + DRAVELIN_RUNNER_PATH + "' --no-progress ";
  const RunResult named = runShell(runner + "'" + book + "'");
  ASSERT_EQ(named.exitCode, 0) << named.err;
  // Standard input has no file name that could tell the format, so DefaultComponent names the
  // reader.
  const RunResult piped = runShell("cat '" + book + "' | " + runner + "- 'DefaultComponent=XLS Reader'");
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, named.out);
  EXPECT_EQ(piped.out, "{\"a\":\"1\",\"b\":\"2\"}\n{\"c\":\"3\"}\n");
  // The shell's printf turns the backslash and n into a line end, so the runner gets a line of csv
  // text where it was told to expect a workbook.
  const RunResult junk = runShell("printf 'a,b\\n' | " + runner + "- 'DefaultComponent=XLS Reader'");
  EXPECT_EQ(junk.exitCode, 1);
  EXPECT_THAT(junk.err, HasSubstr("standard input is not a workbook"));
  // Looked at once after all three runs, so it covers the failed one as well.
  EXPECT_TRUE(entries(tmp).empty());
}

TEST_F(RunnerOutputFile, ASourceNameHoldingACommaIsOneFile) {
  const std::string comma = file("my, file.csv", "a,b\n1,2\n");
  const std::string other = file("o.csv", "a,b\n3,4\n");
  const RunResult shortForm = runDravelin("--no-progress '" + comma + "' HasColumnNames=true");
  ASSERT_EQ(shortForm.exitCode, 0) << shortForm.err;
  EXPECT_EQ(shortForm.out, kRecords);
  // The list reads o.csv,my, file.csv, each with its folder. Splitting at every comma would give
  // three names, yet two files must be read, in the order listed: the record 3,4 comes before 1,2.
  const RunResult listed = runDravelin("--no-progress run Korvath.FileReader.1 'Source=" + other + "," +
                                       comma + "' HasColumnNames=true");
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, std::string("{\"a\":\"3\",\"b\":\"4\"}\n") + kRecords);
}
