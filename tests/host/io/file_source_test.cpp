// Source files: formats told by content, raw reading of zip members and gzip data, errors.

#include "quorl/file_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "io_fixtures.h"
#include "quorl/exception.h"

namespace {

using iotest::TempDir;
using quorl::vcFile;

// Reads from the current position to the end of the current stream, which in an archive is one
// member, not the whole file. The small default chunk makes even short payloads take several
// reads.
std::string readStream(vcFile& file, std::size_t chunk = 3) {
  std::string out;
  std::string buf(chunk, '\0');
  while (!file.endOfData()) {
    std::size_t n = file.read(buf.data(), chunk);
    // A read of 0 bytes ends the loop as well, so a stream that never reports its end cannot keep
    // it running.
    if (n == 0) break;
    out.append(buf.data(), n);
  }
  return out;
}

// The message of the failure of body, or empty when it does not fail.
template <class F>
std::string failureOf(F&& body) {
  // Only quorl::Exception is turned into a message; an exception of another type passes through to
  // the test.
  try {
    body();
  } catch (const quorl::Exception& e) {
    return e.utf8();
  }
  return {};
}

TEST(FileSourceTest, FormatIsToldByContentNotByName) {
  TempDir dir;
  std::string payload = "line 1\nline 2\n";
  struct Row {
    std::string path;
    bool zip;
  };
  // Each name disagrees with its content: plain text called .zip, gzip data called .txt and an
  // archive called .dat.
  const Row rows[] = {
      {dir.write("plain.zip", payload), false},
      {dir.writeGzip("packed.txt", payload), false},
      {dir.writeZip("archive.dat", {{"inside.txt", payload}}), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    vcFile file;
    ASSERT_TRUE(file.Open(iotest::wide(row.path)));
    EXPECT_EQ(file.isZipArchive(), row.zip);
    EXPECT_EQ(readStream(file), payload);
    EXPECT_TRUE(file.endOfData());
    EXPECT_TRUE(file.atEnd());
  }
}

TEST(FileSourceTest, ZipMembersAreReadOneByOne) {
  TempDir dir;
  vcFile file;
  file.Open(
      iotest::wide(dir.writeZip("two.zip", {{"a.txt", "first member"}, {"b.txt", "second, longer member"}})));
  ASSERT_TRUE(file.isZipArchive());
  EXPECT_EQ(file.zipMemberCount(), 2);
  EXPECT_EQ(file.zipMemberIndex(), 0);
  EXPECT_EQ(file.zipMemberName(), "a.txt");
  EXPECT_EQ(readStream(file), "first member");
  EXPECT_TRUE(file.endOfData());
  // The two ends differ here: endOfData speaks of the current member, atEnd of the whole source,
  // which still has b.txt to come.
  EXPECT_FALSE(file.atEnd());
  ASSERT_TRUE(file.nextZipMember());
  EXPECT_EQ(file.zipMemberName(), "b.txt");
  // The size is that of the unpacked text, 21 characters, not of the compressed data.
  EXPECT_EQ(file.streamSize(), 21);
  EXPECT_EQ(readStream(file), "second, longer member");
  EXPECT_TRUE(file.atEnd());
  EXPECT_FALSE(file.nextZipMember());
  // Seeking inside a compressed member and back to the first member.
  ASSERT_TRUE(file.seekZipMember(1));
  // The offset counts unpacked bytes: 8 skips "second, " and leaves "longer member".
  ASSERT_TRUE(file.seekStream(8));
  EXPECT_EQ(readStream(file), "longer member");
  ASSERT_TRUE(file.seekZipMember(0));
  EXPECT_EQ(readStream(file), "first member");
}

TEST(FileSourceTest, EmptyArchiveAndEmptyFileHaveNoData) {
  TempDir dir;
  for (const std::string& path :
       {dir.writeZip("empty.zip", {}), dir.write("empty.txt", ""), dir.writeGzip("e.gz", "")}) {
    SCOPED_TRACE(path);
    vcFile file;
    file.Open(iotest::wide(path));
    // Both ends are already true before any read, so a caller testing them first never enters its
    // loop.
    EXPECT_TRUE(file.endOfData());
    EXPECT_TRUE(file.atEnd());
    char b;
    EXPECT_EQ(file.read(&b, 1), 0u);
  }
}

TEST(FileSourceTest, BadSourcesFailNamingThePath) {
  TempDir dir;
  struct Row {
    const char* name;
    std::string path;
    const char* words;
  };
  // The content decides the format, so the leading signature makes this an archive, and the filler
  // after it makes opening fail.
  std::string corruptZip = std::string("PK\x03\x04", 4) + std::string(60, '\x07');
  // The length 4 is needed because the last byte of the literal is zero; without it the string
  // would stop after three bytes.
  std::string corruptGzip = std::string("\x1f\x8b\x08\x00", 4) + std::string(40, '\x55');
  const Row rows[] = {
      {"missing", dir.file("nothing-here.txt"), "No such file"},
      {"directory", dir.path().string(), "directory"},
      {"corrupt zip", dir.write("corrupt.zip", corruptZip), "zip archive"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vcFile file;
    std::string message = failureOf([&] { file.Open(iotest::wide(row.path)); });
    EXPECT_NE(message.find(row.path), std::string::npos) << message;
    EXPECT_NE(message.find(row.words), std::string::npos) << message;
  }
  // A gzip stream that is damaged fails when it is read, naming the file.
  vcFile file;
  std::string path = dir.write("corrupt.gz", corruptGzip);
  // Opening stands outside failureOf because it has to succeed here; the damage shows only once
  // data are unpacked.
  file.Open(iotest::wide(path));
  std::string message = failureOf([&] { readStream(file, 64); });
  EXPECT_NE(message.find(path), std::string::npos) << message;
}

TEST(FileSourceTest, FileSizeIsMeasured) {
  TempDir dir;
  EXPECT_EQ(vcFile::GetFileSize(iotest::wide(dir.write("five.txt", "12345"))), 5);
  // A file that is not there gives -1 instead of an exception, which keeps it apart from an empty
  // file.
  EXPECT_EQ(vcFile::GetFileSize(iotest::wide(dir.file("absent"))), -1);
}

}  // namespace
