/*
 * Runs a callback in a forked child whose file size is capped by a resource limit, then returns
 * the callback's text, sent through a pipe, and its result, sent as the exit status.
 */
#include "tests/support/file_size_limited_child.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

ChildReport runWithFileSizeLimit(std::size_t fileBytes, const std::function<int(std::string& report)>& body) {
  ChildReport out;
  int report[2];
  if (pipe(report) != 0) return out;
  const pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return out;
  }
  if (pid == 0) {
    close(report[0]);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
    const rlimit limit{fileBytes, fileBytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
    std::string text;
    const int code = body(text);
    (void)!::write(report[1], text.data(), text.size());
    _exit(code);
  }
  // The parent must drop its own write end, or the read loop below would wait forever for the end
  // of the pipe.
  close(report[1]);
  char buf[512];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;)
    out.output.append(buf, static_cast<std::size_t>(n));
  close(report[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid)
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
}

}  // namespace testsupport
