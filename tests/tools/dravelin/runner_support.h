#pragma once
// Runs the dravelin program as a user would and collects what it printed.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_folder.h"

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// args is a shell-quoted argument string; environment, when given, NAME=VALUE words set for the run.
inline RunResult runDravelin(const std::string& args, const std::string& environment = "") {
  const testsupport::TempFolder folder("runner");
  const std::string out = (folder / "out").string(), err = (folder / "err").string();
  std::string cmd = (environment.empty() ? std::string() : "env " + environment + " ") + "'" +
                    DRAVELIN_RUNNER_PATH + "' " + args + " >'" + out + "' 2>'" + err + "'";
  RunResult r;
  int status = std::system(cmd.c_str());
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}
