#pragma once
// Runs the dravelin program as a user would and collects what it printed.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

/// Runs a shell command with its standard output and error caught; answers its exit code (-1
/// when it did not exit) and what it printed.
inline RunResult runShell(const std::string& command) {
  const testsupport::TempFolder folder("runner");
  const std::string out = (folder / "out").string(), err = (folder / "err").string();
  const std::string cmd = command + " >'" + out + "' 2>'" + err + "'";
  RunResult r;
  int status = std::system(cmd.c_str());
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = testsupport::fileBytes(out);
  r.err = testsupport::fileBytes(err);
  return r;
}

/// args is a shell-quoted argument string; environment, when given, NAME=VALUE words set for the run.
inline RunResult runDravelin(const std::string& args, const std::string& environment = "") {
  return runShell((environment.empty() ? std::string() : "env " + environment + " ") + "'" +
                  DRAVELIN_RUNNER_PATH + "' " + args);
}

/// Runs the runner with its standard input coming from a pipe fed by the shell command feeder.
inline RunResult runDravelinFromPipe(const std::string& feeder, const std::string& args) {
  return runShell(feeder + " | '" + DRAVELIN_RUNNER_PATH + "' " + args);
}
