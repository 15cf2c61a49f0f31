// The file reader inside the loadable module, reading a real file with the bundled database. It
// is skipped while the reader the extension map names is not built yet.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quorl/component_database.h"
#include "quorl/component_library.h"
#include "quorl/constants.h"
#include "quorl/context.h"

using quorl::Ptr;
using quorl::W;

namespace {

TEST(FileReaderModule, ReadsACsvFileThroughTheReaderItsExtensionNames) {
  std::unique_ptr<quorl::ComponentLibrary> library = quorl::ComponentLibrary::open(DRAVELIN_LIBRARY_PATH);
  Ptr<quorl::CComponentDatabase> db =
      quorl::CComponentDatabase::open(std::string(DRAVELIN_SOURCE_DIR) + "/examples/database");
  Ptr<quorl::CContext> ctx = quorl::CContext::newInstance();
  ctx->setComponentDatabase(db.get());
  const std::string source =
      std::string(DRAVELIN_SOURCE_DIR) + "/../shared/testdata/csv-spectrum/csvs/simple.csv";
  ctx->getParameters()->setString(quorl::KVR_Source, quorl::fromUtf8(source));
  ctx->getParameters()->setString(u"HasColumnNames", u"true");

  Ptr<quorl::DynamicObject> object(library->create("Korvath.FileReader.1"));
  auto* reader = quorl::as<quorl::iComponent>(object.get());
  ASSERT_NE(reader, nullptr);
  quorl::ComponentState state;
  try {
    state = reader->onInitialize(ctx.get());
  } catch (const quorl::Exception& e) {
    if (e.utf8().find("not available yet") != std::string::npos) GTEST_SKIP() << e.utf8();
    throw;
  }
  int records = 0;
  while (state == quorl::kStateMore) {
    Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
    state = reader->onProcess(ctx.get(), record.get());
    if (record->getOutcome() != 0 && record->getProperties()->getCount() > 0) ++records;
  }
  reader->onFinalize(ctx.get());
  EXPECT_GT(records, 0);
}

}  // namespace
