// The file reader inside the loadable module, reading a file of the repository with the bundled
// database: the extension map chooses the delimited reader, whose records come back whole.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorl/component_database.h"
#include "quorl/component_library.h"
#include "quorl/constants.h"
#include "quorl/context.h"
#include "quorl/json_writer.h"
#include "tests/support/test_data.h"

using quorl::Ptr;

namespace {

TEST(FileReaderModule, ReadsACsvFileThroughTheReaderItsExtensionNames) {
  std::unique_ptr<quorl::ComponentLibrary> library = quorl::ComponentLibrary::open(DRAVELIN_LIBRARY_PATH);
  Ptr<quorl::CComponentDatabase> db =
      quorl::CComponentDatabase::open(std::string(DRAVELIN_SOURCE_DIR) + "/examples/database");
  Ptr<quorl::CContext> ctx = quorl::CContext::newInstance();
  ctx->setComponentDatabase(db.get());
  const std::string source = testsupport::testData("csv/three_rows.csv").string();
  ctx->getParameters()->setString(quorl::KVR_Source, quorl::fromUtf8(source));
  ctx->getParameters()->setString(u"HasColumnNames", u"true");

  Ptr<quorl::DynamicObject> object(library->create("Korvath.FileReader.1"));
  auto* reader = quorl::as<quorl::iComponent>(object.get());
  ASSERT_NE(reader, nullptr);
  quorl::ComponentState state = reader->onInitialize(ctx.get());
  std::vector<std::string> records;
  while (state == quorl::kStateMore) {
    Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
    state = reader->onProcess(ctx.get(), record.get());
    if (record->getOutcome() != 0 && record->getProperties()->getCount() > 0)
      records.push_back(quorl::json::record(*record));
  }
  reader->onFinalize(ctx.get());
  // Every field as text, in column order, a quoted comma kept inside its field.
  EXPECT_THAT(records, ::testing::ElementsAre(R"({"Name":"alpha","Count":"1","Ratio":"2.5"})",
                                              R"({"Name":"beta, the second","Count":"22","Ratio":"-0.75"})",
                                              R"({"Name":"gamma","Count":"","Ratio":"3"})"));
}

}  // namespace
