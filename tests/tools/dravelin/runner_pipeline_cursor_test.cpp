// The pull-style run of a pipeline: records one per call in the runner's order, the observer told
// of each after it was handed out, a checkpoint stage's replay, and a run left before its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline.h"
#include "pipeline_cursor.h"
#include "quorl/persistent_cache.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Drives a pipeline cursor inside the test process: stages are built from the component library, a
// cursor is set on them, and next() is called until it answers null. The cursor works on the
// caller's stages, whose initialized flag the tests read afterwards, so the stages are declared
// first and outlive it. The input is a ten-row file holding 1 to 10, which makes the expected
// value of each record its position.
class PipelineCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    csv_ = (dir_ / "ten.csv").string();
    std::ofstream out(csv_);
    out << "n\n";
    for (int i = 1; i <= 10; ++i) out << i << "\n";
    // Set before each test, so that checkpoints land in that test's own folder.
    quorl::vcPersistentCache::SetCacheRoot((dir_ / "caches").string());
    library_ = quorl::ComponentLibrary::open(DRAVELIN_LIBRARY_PATH);
  }

  std::vector<dravelin::PipelineStage> build(const std::vector<dravelin::Stage>& stages) {
    return dravelin::buildPipeline(*library_, stages, nullptr);
  }
  // The last field is empty for a plain stage; the checkpoint stages below put "save" or "restore"
  // there.
  dravelin::Stage reader() const {
    return {"Korvath.DelimitedReader.1", {{"Source", csv_}, {"HasColumnNames", "true"}}, ""};
  }
  // Answers "?" when the column or its value is absent, so a wrong record fails a comparison
  // instead of dereferencing null.
  static std::string cell(quorl::iDataRecord& r) {
    quorl::iProperty* p = r.getProperties()->findProperty(quorl::fromUtf8("n"));
    return p && p->getValue() ? quorl::toUtf8(p->getValue()->getString()) : "?";
  }

  // Must stay above dir_, which binds to this folder's path; members are initialised in the order
  // of declaration.
  testsupport::TempFolder folder_{"cursor"};
  const fs::path& dir_ = folder_.path();
  std::string csv_;
  std::unique_ptr<quorl::ComponentLibrary> library_;
};

// Keeps the latest count it was told, not a sum, and counts the finished calls so that a repeated
// one shows.
struct Counting : dravelin::RunObserver {
  long long made = 0;
  int finishedCalls = 0;
  void recordMade(quorl::Object*, long long n) override { made = n; }
  void finished() override { ++finishedCalls; }
};

TEST_F(PipelineCursorTest, RecordsComeOnePerCallAndTheObserverHearsAfterEach) {
  auto stages = build({reader()});
  Counting seen;
  dravelin::PipelineCursor cursor(stages, &seen);
  for (int i = 1; i <= 10; ++i) {
    SCOPED_TRACE(i);
    quorl::iDataRecord* r = cursor.next();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(cell(*r), std::to_string(i));
    // For example, the third call hands out "3" while made is still 2; the fourth call reports
    // record 3.
    EXPECT_EQ(seen.made, i - 1);  // told once the record has gone on
  }
  // The eleventh call finds the end: it reports record 10 and then tells the observer that the run
  // finished.
  EXPECT_EQ(cursor.next(), nullptr);
  EXPECT_EQ(seen.made, 10);
  EXPECT_EQ(seen.finishedCalls, 1);
  EXPECT_EQ(cursor.next(), nullptr);
  // Finishing after the end has been reached is allowed.
  cursor.finish();
  for (auto& s : stages) EXPECT_FALSE(s.initialized);
}

TEST_F(PipelineCursorTest, ACheckpointStagePassesItsRecordsOnAsTheRunnerDoes) {
  dravelin::Stage save{"Korvath.DataCacheIO.1", {{"CacheID", "ck"}}, "save"};
  auto stages = build({reader(), save});
  dravelin::PipelineCursor cursor(stages);
  std::vector<std::string> got;
  while (quorl::iDataRecord* r = cursor.next()) got.push_back(cell(*r));
  cursor.finish();
  std::vector<std::string> want;
  for (int i = 1; i <= 10; ++i) want.push_back(std::to_string(i));
  EXPECT_EQ(got, want);

  // The stored records come back through a restoring stage.
  auto restore = build({{"Korvath.DataCacheIO.1", {{"CacheID", "ck"}}, "restore"}});
  // This pipeline has no reader, so the ten values can only come from what the first run stored
  // under "ck".
  dravelin::PipelineCursor again(restore);
  got.clear();
  while (quorl::iDataRecord* r = again.next()) got.push_back(cell(*r));
  again.finish();
  EXPECT_EQ(got, want);
}

TEST_F(PipelineCursorTest, ARunLeftBeforeItsEndFinalisesItsStages) {
  auto stages = build({reader()});
  {
    // The block ends the cursor with eight records unread and no call of finish(), leaving the
    // finalising to its destructor.
    dravelin::PipelineCursor cursor(stages);
    ASSERT_NE(cursor.next(), nullptr);
    ASSERT_NE(cursor.next(), nullptr);
    EXPECT_TRUE(stages.front().initialized);
  }
  EXPECT_FALSE(stages.front().initialized);
}

TEST_F(PipelineCursorTest, AFailureIsThrownOnceAndTheRunEnds) {
  // The missing source does not stop the build; it fails at the first next().
  auto stages = build({{"Korvath.DelimitedReader.1", {{"Source", (dir_ / "none.csv").string()}}, ""}});
  dravelin::PipelineCursor cursor(stages);
  EXPECT_THROW(cursor.next(), quorl::Exception);
  EXPECT_EQ(cursor.next(), nullptr);
}

}  // namespace
