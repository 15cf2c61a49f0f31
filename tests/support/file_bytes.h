#pragma once
// A file's whole content, for tests that compare or damage what was written.

#include <filesystem>
#include <string>

namespace testsupport {

/// The bytes of the file at path, unchanged; empty when it cannot be opened.
std::string fileBytes(const std::filesystem::path& path);

}  // namespace testsupport
