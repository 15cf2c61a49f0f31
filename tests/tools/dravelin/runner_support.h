#pragma once
// Runs the dravelin program as a user would and collects what it printed.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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
  std::string base = "/tmp/dravelin-runner-test-" + std::to_string(::getpid());
  std::string cmd = (environment.empty() ? std::string() : "env " + environment + " ") + "'" +
                    DRAVELIN_RUNNER_PATH + "' " + args + " >" + base + ".out 2>" + base + ".err";
  RunResult r;
  int status = std::system(cmd.c_str());
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(base + ".out");
  r.err = slurp(base + ".err");
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return r;
}
