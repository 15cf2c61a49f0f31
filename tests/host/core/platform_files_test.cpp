// Deleting a file by its UTF-16 path through the host.

#include "quorl/platform_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace {

// Only an existing file is deleted with true; a path already gone, a folder and an empty path give
// false.
TEST(PlatformFiles, DeletesAFileAndRefusesWhatIsNoFile) {
  testsupport::TempFolder folder("platform");
  // Accented letters check that the name survives the conversion to UTF-16 and back.
  const std::string file = folder.write("caf\u00e9 r\u00e9sum\u00e9.csv", "a,b\n");
  std::filesystem::create_directory(folder / "sub");

  EXPECT_TRUE(quorl::platform::deleteFile(quorl::fromUtf8(file)));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(quorl::platform::deleteFile(quorl::fromUtf8(file)));  // already gone
  EXPECT_FALSE(quorl::platform::deleteFile(quorl::fromUtf8((folder / "sub").string())));
  // The refusal must also leave the folder in place.
  EXPECT_TRUE(std::filesystem::is_directory(folder / "sub"));
  EXPECT_FALSE(quorl::platform::deleteFile(u""));
}

}  // namespace
