// Host sessions in several threads at once, as Python threads run them: each its own pipeline and
// database, the library loaded once, the same records as a read on one thread, a failure kept to
// its own session, and nothing left alive afterwards.
#include "python/src/host_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "quorl/exception.h"
#include "quorl/leak_detector.h"
#include "tests/support/temp_folder.h"

namespace {

using dravelin::py::PipelineRun;

struct Outcome {
  long long records = 0;
  long long idSum = 0;
  std::string failure;
};

Outcome read(const std::string& component, const std::string& source, unsigned threads) {
  Outcome out;
  try {
    quorl::HostSettings settings;
    settings.threads = threads;
    PipelineRun run({{component, {{"Source", source}, {"HasColumnNames", "true"}}, ""}}, settings);
    while (quorl::iDataRecord* r = run.next()) {
      ++out.records;
      quorl::iProperty* id = r->getProperties()->findProperty(quorl::fromUtf8("id"));
      if (id && id->getValue()) out.idSum += std::stoll(quorl::toUtf8(id->getValue()->getString()));
    }
  } catch (const quorl::Exception& e) {
    out.failure = e.utf8();
  } catch (const std::exception& e) {
    out.failure = e.what();
  }
  return out;
}

TEST(HostSessionTest, SessionsInManyThreadsReadAsOneThreadDoes) {
  testsupport::TempFolder folder("sessions");
  std::vector<std::string> files;
  for (int k = 0; k < 4; ++k) {
    files.push_back((folder.path() / ("t" + std::to_string(k) + ".csv")).string());
    std::ofstream f(files.back());
    f << "id,name,value\n";
    for (int i = 0; i < 3000 + 500 * k; ++i) f << i << ",n" << i % 17 << "," << i * 0.5 << "\n";
  }
  // The file reader finds its reader through its session's database; the delimited reader reads
  // on workers of its own with a grant of two threads.
  const char* components[] = {"Korvath.DelimitedReader.1", "Korvath.FileReader.1"};
  std::vector<Outcome> expected;
  for (const std::string& f : files) expected.push_back(read(components[0], f, 1));
  const long long objectsBefore = quorl::CountedObject::liveObjects();

  constexpr int kThreads = 8, kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Outcome> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        if (t == 7) {
          got[t] = read(components[t % 2], (folder.path() / "missing-7.csv").string(), 1);
        } else {
          got[t] = read(components[t % 2], files[t % files.size()], 1 + (t + round) % 2);
        }
      });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
      SCOPED_TRACE("round " + std::to_string(round) + ", thread " + std::to_string(t));
      if (t == 7) {
        // The failure names its own source, in its own session only.
        EXPECT_NE(got[t].failure.find("missing-7.csv"), std::string::npos) << got[t].failure;
        continue;
      }
      EXPECT_EQ(got[t].failure, "");
      EXPECT_EQ(got[t].records, expected[t % files.size()].records);
      EXPECT_EQ(got[t].idSum, expected[t % files.size()].idSum);
    }
  }
  EXPECT_EQ(quorl::CountedObject::liveObjects(), objectsBefore);
  EXPECT_EQ(quorl::LeakDetector::totalLive(), 0);
}

}  // namespace
