/*
 * Deletes a file by its UTF-8 path, answering false for an empty path or a failed unlink.
 */
#include "quorl/platform_files.h"

#include <unistd.h>

#include <string>

namespace quorl::platform {

bool deleteFile(const WString& path) {
  if (path.empty()) return false;
  const std::string p = toUtf8(path);
  return ::unlink(p.c_str()) == 0;
}

}  // namespace quorl::platform
