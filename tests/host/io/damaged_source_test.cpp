// Damaged and streamed sources: a gzip stream cut short or failing its checks, a zip member whose
// data fail its CRC, and standard input read by its content.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "io_fixtures.h"
#include "quorl/exception.h"
#include "quorl/file_source.h"
#include "tests/support/file_bytes.h"

namespace {

using iotest::TempDir;
using quorl::vcFile;

// Reads the stream to its end into out; answers the failure message, empty when there is none.
std::string readAll(vcFile& file, std::string& out, std::size_t chunk = 4096) {
  std::string buf(chunk, '\0');
  try {
    for (;;) {
      std::size_t n = file.read(buf.data(), chunk);
      if (n == 0) break;
      out.append(buf.data(), n);
    }
  } catch (const quorl::Exception& e) {
    return e.utf8();
  }
  return {};
}

std::string numberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(i) + ",row\n";
  return text;
}

TEST(DamagedSourceTest, GzipCutShortOrFailingItsChecksIsAnErrorAfterTheDataBeforeIt) {
  TempDir dir;
  const std::string payload = numberedLines(20000);
  const std::string whole = testsupport::fileBytes(dir.writeGzip("whole.gz", payload));
  ASSERT_GT(whole.size(), 100u);
  std::string badCrc = whole, badLength = whole;
  badCrc[whole.size() - 6] ^= 0x01;
  badLength[whole.size() - 2] ^= 0x01;
  struct Case {
    const char* what;
    std::string bytes;
    const char* words;
  };
  const Case cases[] = {
      {"half the file", whole.substr(0, whole.size() / 2), "truncated"},
      {"the trailer missing", whole.substr(0, whole.size() - 8), "truncated"},
      {"the length missing", whole.substr(0, whole.size() - 4), "truncated"},
      {"the header only", whole.substr(0, 10), "truncated"},
      {"a CRC that does not match", badCrc, "incorrect data check"},
      {"a length that does not match", badLength, "incorrect length check"},
      {"a second member cut short", whole + whole.substr(0, whole.size() / 3), "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("cut.csv.gz", c.bytes);
    vcFile file;
    file.Open(iotest::wide(path));
    std::string got;
    const std::string failure = readAll(file, got);
    EXPECT_NE(failure.find(c.words), std::string::npos) << failure;
    EXPECT_NE(failure.find(path), std::string::npos) << failure;
    // What came before the fault is delivered first, unchanged.
    EXPECT_EQ((payload + payload).substr(0, got.size()), got);
  }
}

TEST(DamagedSourceTest, GzipMembersFollowOneAnother) {
  TempDir dir;
  const std::string first = testsupport::fileBytes(dir.writeGzip("a.gz", "one\ntwo\n"));
  const std::string second = testsupport::fileBytes(dir.writeGzip("b.gz", "three\n"));
  const std::string empty = testsupport::fileBytes(dir.writeGzip("c.gz", ""));
  vcFile file;
  file.Open(iotest::wide(dir.write("all.gz", first + empty + second)));
  std::string got;
  EXPECT_EQ(readAll(file, got, 3), "");
  EXPECT_EQ(got, "one\ntwo\nthree\n");
  // Seeking goes back through the members.
  ASSERT_TRUE(file.seekStream(4));
  got.clear();
  EXPECT_EQ(readAll(file, got), "");
  EXPECT_EQ(got, "two\nthree\n");
}

TEST(DamagedSourceTest, ADamagedZipMemberFailsByItsCrcHoweverLittleIsRead) {
  TempDir dir;
  const std::string payload = numberedLines(3000);
  for (bool store : {true, false}) {
    SCOPED_TRACE(store ? "stored" : "deflated");
    std::string bytes =
        testsupport::fileBytes(dir.writeZip("good.zip", {{"a.csv", payload}, {"b.csv", "x\n"}}, store));
    // A byte in the middle of the first member's data (its local header is 30 bytes and its name).
    const std::size_t at = store ? bytes.find("1500,row") : 30 + 5 + 40;
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x04;
    const std::string path = dir.write("bad.zip", bytes);
    for (std::size_t wanted : {std::size_t{3}, std::size_t{1} << 20}) {
      SCOPED_TRACE(wanted);
      vcFile file;
      file.Open(iotest::wide(path));
      std::string message;
      try {
        std::string buf(wanted, '\0');
        while (file.read(buf.data(), wanted) == wanted && wanted > 3) {
        }
        file.Close();
      } catch (const quorl::Exception& e) {
        message = e.utf8();
      }
      EXPECT_NE(message.find("a.csv"), std::string::npos) << message;
      EXPECT_NE(message.find(path), std::string::npos) << message;
      if (store) {
        EXPECT_NE(message.find("CRC"), std::string::npos) << message;
      }
    }
    // The same archive undamaged closes quietly after a part of a member, and after a seek.
    vcFile file;
    file.Open(iotest::wide(dir.path().string() + "/good.zip"));
    char buf[8];
    EXPECT_EQ(file.read(buf, sizeof buf), sizeof buf);
    ASSERT_TRUE(file.seekStream(100));
    EXPECT_NO_THROW(file.Close());
  }
}

// Standard input stands in for a file while the test runs.
class StandardInput {
 public:
  explicit StandardInput(const std::string& path) : saved_(::dup(0)) {
    int fd = ::open(path.c_str(), O_RDONLY);
    ::dup2(fd, 0);
    ::close(fd);
  }
  ~StandardInput() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(DamagedSourceTest, StandardInputIsReadByItsContent) {
  TempDir dir;
  const std::string payload = "a,b\n1,2\n";
  const std::string sources[] = {dir.write("plain", payload), dir.writeGzip("packed", payload),
                                 dir.writeZip("archive", {{"m.csv", payload}})};
  for (const std::string& source : sources) {
    for (bool pipe : {false, true}) {
      SCOPED_TRACE(source + (pipe ? " through a pipe" : " redirected"));
      std::string fifo = source;
      pid_t writer = -1;
      if (pipe) {
        // A named pipe fed by a child: a stream that cannot seek, as from another program.
        fifo = dir.file("fifo");
        ::unlink(fifo.c_str());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        writer = ::fork();
        if (writer == 0) {
          std::string bytes = testsupport::fileBytes(source);
          int fd = ::open(fifo.c_str(), O_WRONLY);
          (void)!::write(fd, bytes.data(), bytes.size());
          ::_exit(0);
        }
      }
      StandardInput in(fifo);
      vcFile file;
      file.Open(u"-");
      std::string got;
      EXPECT_EQ(readAll(file, got, 3), "");
      EXPECT_EQ(got, payload);
      EXPECT_EQ(file.isZipArchive(), source == sources[2]);
      if (writer > 0) ::waitpid(writer, nullptr, 0);
    }
  }
}

}  // namespace
