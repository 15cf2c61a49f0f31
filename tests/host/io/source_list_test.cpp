// The source list: comma-separated paths, directories, patterns, sorting and errors.

#include "quorl/source_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "io_fixtures.h"
#include "quorl/exception.h"

namespace {

using iotest::TempDir;

// The list becomes UTF-8 strings in its own order, duplicates kept, so gtest can compare it with
// an expected vector and print both sides when they differ.
std::vector<std::string> names(const quorl::Array<quorl::WString>& list) {
  std::vector<std::string> out;
  for (const auto& w : list) out.push_back(iotest::narrow(w));
  return out;
}

// b.txt is written before a.txt and 2.txt before 1.txt, so an answer in order of creation would
// differ from the sorted one the rows expect.
TEST(SourceListTest, ExpandsFilesDirectoriesAndPatterns) {
  TempDir dir;
  std::string b = dir.write("b.txt", "b");
  std::string a = dir.write("a.txt", "a");
  std::string c = dir.write("c.csv", "c");
  std::string sub1 = dir.write("sub/2.txt", "2");
  std::string sub0 = dir.write("sub/1.txt", "1");
  // create_directory makes a single level and needs sub to exist already, which the two writes
  // into sub have seen to.
  std::filesystem::create_directory(dir.path() / "sub" / "nested");
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  // Blanks around commas and empty pieces are dropped, so the first row gives {b, a}, in the order
  // named. Sorting works within one entry: the mixed row keeps c ahead of the files of sub, and
  // the slash after sub must not show up doubled in their paths.
  const Row rows[] = {
      {"named files keep their order", b + " , " + a + ",", {b, a}},
      {"directory sorted, subdirectories left out", dir.file("sub"), {sub0, sub1}},
      {"pattern sorted", dir.file("*.txt"), {a, b}},
      {"question mark", dir.file("?.csv"), {c}},
      {"mixed", c + "," + dir.file("sub") + "/", {c, sub0, sub1}},
      {"empty text", " , ", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(names(quorl::expandSourceList(iotest::wide(row.text), true)), row.expected);
  }
  // Unsorted, a pattern still gives every file it matches.
  auto unsorted = names(quorl::expandSourceList(iotest::wide(dir.file("*.txt")), false));
  std::sort(unsorted.begin(), unsorted.end());
  EXPECT_EQ(unsorted, (std::vector<std::string>{a, b}));
}

// What exists on disk decides what a comma means: "my, file.csv" is a file and stays whole, while
// "no, such.csv" names nothing and falls into "no" and a trimmed "such.csv".
TEST(SourceListTest, ANameHoldingCommasStaysOneEntry) {
  TempDir dir;
  const std::string comma = dir.write("my, file.csv", "x");
  const std::string plain = dir.write("o.csv", "x");
  const std::string folder = dir.file("a,b");
  // This write also brings the folder "a,b" into being; dir.file above only built its name.
  const std::string inFolder = dir.write("a,b/1.csv", "x");
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> entries;
  };
  const Row rows[] = {
      {"the whole text names a file", " " + comma + " ", {comma}},
      {"first in a list", comma + "," + plain, {comma, plain}},
      {"last in a list, blanks around", plain + " , " + comma + " ", {plain, comma}},
      {"a folder with a comma", folder + "," + plain, {folder, plain}},
      {"pieces naming nothing stay pieces", dir.file("no, such.csv"), {dir.file("no"), "such.csv"}},
      {"standard input and empty entries", "-,," + plain + ",", {"-", plain}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(names(quorl::splitSourceList(iotest::wide(row.text))), row.entries);
  }
  EXPECT_EQ(names(quorl::expandSourceList(iotest::wide(folder + "," + comma), true)),
            (std::vector<std::string>{inFolder, comma}));
}

TEST(SourceListTest, BadEntriesFailNamingThem) {
  TempDir dir;
  std::string good = dir.write("good.txt", "x");
  std::filesystem::create_directory(dir.path() / "empty");
  std::string locked = dir.write("locked.txt", "x");
  ::chmod(locked.c_str(), 0);
  struct Row {
    const char* name;
    std::string text;
    std::string named;
    const char* words;
  };
  std::vector<Row> rows = {
      {"missing file", good + "," + dir.file("missing.txt"), dir.file("missing.txt"), "does not exist"},
      {"empty directory", dir.file("empty"), dir.file("empty"), "holds no files"},
      {"pattern without match", dir.file("*.nope"), dir.file("*.nope"), "No source file matches"},
  };
  // Root can read a file whatever its mode, so this row would not fail there and is added for
  // other users only.
  if (::geteuid() != 0) rows.push_back({"unreadable file", locked, locked, "cannot be read"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      quorl::expandSourceList(iotest::wide(row.text), true);
      // Reached only when nothing was thrown. ADD_FAILURE records the miss without leaving the
      // test, so the remaining rows still run.
      ADD_FAILURE() << "no failure";
    } catch (const quorl::Exception& e) {
      EXPECT_NE(e.utf8().find(row.named), std::string::npos) << e.utf8();
      EXPECT_NE(e.utf8().find(row.words), std::string::npos) << e.utf8();
    }
  }
}

}  // namespace
