// The memory a long line costs: a child process reads a file of one 100 MB line through the
// delimited and the text reader, and its peak resident memory (from getrusage) above what it held
// before stays within a small multiple of the line. Run in the plain build only: the sanitizers
// reserve memory of their own.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "reader_harness.h"
#include "readers/text/text_reader.h"

namespace {

using namespace delimited_test;

constexpr std::size_t kLineBytes = 100u << 20;

long peakKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs body in a child process; answers the child's peak resident memory growth in bytes, or -1
// when the child failed.
template <class F>
long long childPeakGrowth(F&& body) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    long long growth = -1;
    const long before = peakKilobytes();
    try {
      if (body()) growth = (peakKilobytes() - before) * 1024LL;
    } catch (...) {
    }
    (void)!::write(fds[1], &growth, sizeof growth);
    ::_exit(0);
  }
  ::close(fds[1]);
  long long growth = -1;
  if (::read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return growth;
}

quorl::Ptr<quorl::CContext> roomyContext() {
  auto ctx = quorl::CContext::newInstance();
  quorl::HostSettings settings;
  settings.maxValueBytes = 2 * kLineBytes;
  ctx->setHostSettings(settings);
  return ctx;
}

// Reads every record of a reader; answers whether one value held the whole line.
bool readsTheLine(quorl::iComponent& reader, const Params& params, const char* property) {
  auto ctx = roomyContext();
  ctx->setParameters(makeParams(params).get());
  bool seen = false;
  quorl::ComponentState state = reader.onInitialize(ctx.get());
  while (state == quorl::kStateMore) {
    auto record = quorl::CDataRecord::newInstance();
    state = reader.onProcess(ctx.get(), record.get());
    if (quorl::iProperty* p = record->getProperties()->findProperty(quorl::W(property)))
      if (auto* text = quorl::as<quorl::StringValue>(p->getValue()); text && text->str().size() >= kLineBytes)
        seen = true;
  }
  reader.onFinalize(ctx.get());
  return seen;
}

// Reads the records of the delimited reader, keeping the one whose value holds the whole line,
// and then makes a buffer of the line's UTF-16 size, as an output writing the record would;
// answers whether the line was seen.
bool keepsOnlyTheRecordOfTheLine(const std::string& path) {
  auto ctx = roomyContext();
  ctx->setParameters(makeParams({{"Source", path}, {"HasColumnNames", "true"}}).get());
  auto reader = newReader();
  quorl::Ptr<quorl::CDataRecord> kept;
  quorl::ComponentState state = reader->onInitialize(ctx.get());
  while (state == quorl::kStateMore) {
    auto record = quorl::CDataRecord::newInstance();
    state = reader->onProcess(ctx.get(), record.get());
    if (quorl::iProperty* p = record->getProperties()->findProperty(quorl::W("name")))
      if (auto* text = quorl::as<quorl::StringValue>(p->getValue());
          text && text->str().size() >= kLineBytes) {
        kept = record;
        break;
      }
  }
  if (!kept) return false;
  std::vector<char> encoded(2 * kLineBytes, 'e');  // every page touched
  const bool seen = encoded[kLineBytes] == 'e';
  reader->onFinalize(ctx.get());
  return seen;
}

TEST(ReaderMemoryTest, ALongLineCostsASmallMultipleOfItsLength) {
#ifdef DRAVELIN_SANITIZED_BUILD
  GTEST_SKIP() << "peak memory is measured in the plain build only";
#endif
  ScratchDir dir;
  const std::string path = dir.path("long.txt");
  {
    std::ofstream out(path, std::ios::binary);
    out << "name\n";
    std::string block(1 << 20, 'x');
    for (std::size_t i = 0; i < kLineBytes / block.size(); ++i) out << block;
    out << "\n";
  }
  // The line's text is held in UTF-16 (twice its bytes) by the line reader and by the value made
  // of it: four times the line, and a little more, is what reading it needs.
  const long long allowed = 5 * static_cast<long long>(kLineBytes);
  const long long delimited = childPeakGrowth([&] {
    return readsTheLine(*newReader(), {{"Source", path}, {"HasColumnNames", "true"}}, "name");
  });
  const long long text = childPeakGrowth([&] {
    quorl::Ptr<CTextReader> reader(quorl::as<CTextReader>(quorl::newInstance("Korvath.TextReader.1")));
    return readsTheLine(*reader, {{"Source", path}}, "Text");
  });
  std::printf("peak growth: delimited %lld MB, text %lld MB for a %zu MB line\n", delimited >> 20, text >> 20,
              kLineBytes >> 20);
  EXPECT_GT(delimited, 0);
  EXPECT_GT(text, 0);
  EXPECT_LT(delimited, allowed);
  EXPECT_LT(text, allowed);

  // Once its record holds the values, the line is let go: the record and what is made of it
  // next (here as much again) stay within the same bound.
  const long long afterwards = childPeakGrowth([&] { return keepsOnlyTheRecordOfTheLine(path); });
  std::printf("peak growth with the record kept and as much again made: %lld MB\n", afterwards >> 20);
  EXPECT_GT(afterwards, 0);
  EXPECT_LT(afterwards, allowed);
}

}  // namespace
