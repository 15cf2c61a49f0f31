/*
 * Keeps a process-wide map from suffix to temporary path; each call overwrites that suffix's file
 * with the new bytes, and the map's destructor deletes the files.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace fuzzing {

namespace {

// The scratch files of this process, removed when it exits.
struct ScratchFiles {
  std::map<std::string, std::string> paths;
  ~ScratchFiles() {
    // The error code keeps a failed removal from throwing out of the destructor, which would
    // terminate the process.
    std::error_code ec;
    for (const auto& [suffix, path] : paths) std::filesystem::remove(path, ec);
  }
};

ScratchFiles& scratchFiles() {
  static ScratchFiles files;
  return files;
}

}  // namespace

std::string scratchFile(std::string_view bytes, const std::string& suffix) {
  // A new suffix gets an empty entry; the reference lets the path assigned below stay in the map
  // for later calls and for removal.
  std::string& path = scratchFiles().paths[suffix];
  if (path.empty()) {
    std::error_code ec;
    path =
        (std::filesystem::temp_directory_path(ec) / ("dravelin-fuzz-" + std::to_string(::getpid()) + suffix))
            .string();
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes buffered bytes, so the check below also catches a write that fails only then.
  out.close();
  if (!out) throw std::runtime_error("cannot write the scratch file " + path);
  return path;
}

}  // namespace fuzzing
