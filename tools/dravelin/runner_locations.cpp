/*
 * Works out paths relative to the running program and opens the component database. For library
 * and database alike, the option wins over the environment variable, and that over the search
 * beside the program; a path given by option or variable is returned without checking that it
 * exists.
 */
#include "runner_locations.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace dravelin {

std::string programDirectory() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<std::size_t>(n));
  // "/usr/bin/dravelin" gives "/usr/bin"; a program in the root gives "", which still works
  // because callers append "/...".
  return p.substr(0, p.rfind('/'));
}

std::string libraryBeside(const std::string& directory) {
  for (const char* rel :
       {"/../lib/KexBaseSources.so", "/KexBaseSources.so", "/../lib/dravelin/KexBaseSources.so"}) {
    std::string p = directory + rel;
    if (::access(p.c_str(), R_OK) == 0) return p;
  }
  // With no readable candidate the caller still gets a path, and the failure shows when it is
  // used.
  return directory + "/../lib/KexBaseSources.so";
}

std::string databaseBeside(const std::string& directory) {
  std::string installed = directory + "/../share/dravelin/database";
  std::error_code ec;
  if (std::filesystem::is_directory(installed, ec)) return installed;
#if defined(DRAVELIN_BUILD_PROGRAM_DIR) && defined(DRAVELIN_SOURCE_DATABASE)
  // Compares the folders themselves, not their spelling, so a symbolic link to the build folder
  // matches too. An error counts as no match.
  if (std::filesystem::equivalent(directory, DRAVELIN_BUILD_PROGRAM_DIR, ec)) return DRAVELIN_SOURCE_DATABASE;
#endif
  return installed;
}

std::string libraryLocation(const std::string& option, const std::string& directory) {
  if (!option.empty()) return option;
  if (const char* e = std::getenv("DRAVELIN_LIBRARY"); e && *e) return e;
  return libraryBeside(directory);
}

std::string databaseLocation(const std::string& option, const std::string& directory) {
  if (!option.empty()) return option;
  if (const char* e = std::getenv("DRAVELIN_DATABASE"); e && *e) return e;
  return databaseBeside(directory);
}

quorl::Ptr<quorl::CComponentDatabase> openDatabase(const std::string& location, bool required,
                                                   std::string* why) {
  try {
    return quorl::CComponentDatabase::open(location);
  } catch (const quorl::Exception& e) {
    if (required) throw;
    if (why) *why = e.utf8();
    return nullptr;
  }
}

}  // namespace dravelin
