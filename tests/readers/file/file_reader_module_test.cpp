// The file reader inside the loadable module, reading a file of the repository with the bundled
// database: the extension map chooses the delimited reader, whose records come back whole.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quorl/component_database.h"
#include "quorl/component_library.h"
#include "quorl/constants.h"
#include "quorl/context.h"
#include "quorl/json_writer.h"
#include "quorl/parameter_check.h"
#include "tests/readers/xpt/xpt_file_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_data.h"

using quorl::Ptr;

namespace {

TEST(FileReaderModule, ReadsACsvFileThroughTheReaderItsExtensionNames) {
  // Declared before the objects made from it: locals are destroyed in reverse order, so the
  // reader, whose code belongs to this module, is released while the library object still exists.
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
  // Stops the test here, because the next lines call through this pointer.
  ASSERT_NE(reader, nullptr);
  quorl::ComponentState state = reader->onInitialize(ctx.get());
  std::vector<std::string> records;
  // The state is tested after the record has been looked at, so a record that arrives together
  // with the final answer is still collected. A record with outcome 0 or without properties is
  // passed over.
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

namespace {

// Runs the file reader of the module over parameters; answers the records made, or the failure.
struct ModuleRun {
  // Counts the onProcess calls that left their record with outcome 1; it keeps its value when a
  // later call throws.
  int records = 0;
  std::string failure;
};

// Makes a fresh context and reader for each call, so no parameter of an earlier run carries over.
// Exceptions of the reader come back as text in failure, which lets a test compare messages
// without catching anything itself.
ModuleRun runFileReader(const std::vector<std::pair<std::string, std::string>>& params) {
  // Static, so the module is opened on the first call and stays open for the later ones; the
  // reader made below is gone before the library object is.
  static std::unique_ptr<quorl::ComponentLibrary> library =
      quorl::ComponentLibrary::open(DRAVELIN_LIBRARY_PATH);
  Ptr<quorl::CComponentDatabase> db =
      quorl::CComponentDatabase::open(std::string(DRAVELIN_SOURCE_DIR) + "/examples/database");
  Ptr<quorl::CContext> ctx = quorl::CContext::newInstance();
  ctx->setComponentDatabase(db.get());
  for (const auto& [name, value] : params)
    ctx->getParameters()->setString(quorl::fromUtf8(name), quorl::fromUtf8(value));
  Ptr<quorl::DynamicObject> object(library->create("Korvath.FileReader.1"));
  auto* reader = quorl::as<quorl::iComponent>(object.get());
  ModuleRun run;
  // Reported as text because an ASSERT needs a void function and this one returns a value. Tests
  // that expect an empty failure then show the cause.
  if (!reader) {
    run.failure = "no file reader";
    return run;
  }
  // A throw from any of the three lifecycle calls skips the rest, including onFinalize; the reader
  // is then just released with its Ptr.
  try {
    quorl::ComponentState state = reader->onInitialize(ctx.get());
    while (state == quorl::kStateMore) {
      Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
      state = reader->onProcess(ctx.get(), record.get());
      if (record->getOutcome() == 1) ++run.records;
    }
    reader->onFinalize(ctx.get());
  } catch (const quorl::Exception& e) {
    run.failure = e.utf8();
  }
  return run;
}

// A scratch folder of the test's own, with writers of plain, gzip and zip files in it.
class ScratchFolder {
 public:
  std::string write(const std::string& name, const std::string& bytes) const {
    return folder_.write(name, bytes);
  }
  // Packs the bytes as one gzip stream under the name given and answers its full path, ready to be
  // a Source value. The name keeps its inner extension, as in table.csv.gz.
  std::string writeGzip(const std::string& name, const std::string& bytes) const {
    gzFile gz = gzopen(path(name).c_str(), "wb");
    gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
    // Closing writes out the buffered data and the gzip trailer, so the path may be handed to a
    // reader only after this.
    gzclose(gz);
    return path(name);
  }
  std::string writeZip(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& members) const {
    int error = 0;
    // Truncating makes an archive left under the same name start empty, so just the members given
    // here are in it.
    zip_t* archive = zip_open(path(name).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [member, bytes] : members) {
      // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees it,
      // so members has to outlive zip_close. The loop binds by reference for the same reason; a
      // copy of the pair would die at the end of its pass.
      zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
      zip_file_add(archive, member.c_str(), source, ZIP_FL_OVERWRITE);
    }
    zip_close(archive);  // reads the buffers, which live until here
    return path(name);
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

 private:
  testsupport::TempFolder folder_{"file-reader"};
};

// Builds a transport file in memory with a number X and an eight-character text S, and two
// observations: 1 with "one" and 2 with "two". The values follow the order in which the variables
// were declared.
std::string xptFile() {
  using xpt::testing::XptFileBuilder;
  XptFileBuilder builder;
  builder.library().member("DATA",
                           {xpt::testing::numericVariable("X"), xpt::testing::characterVariable("S", 8)});
  builder.observation({XptFileBuilder::numeric(1), XptFileBuilder::text("one", 8)});
  builder.observation({XptFileBuilder::numeric(2), XptFileBuilder::text("two", 8)});
  builder.padToRecord();
  return builder.bytes();
}

// Every extension the readers read is read through the file reader, also compressed: the
// compressed file gives what the plain one gives.
TEST(FileReaderModule, CompoundExtensionsReadAsThePlainFile) {
  ScratchFolder dir;
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"table.csv", "id,name\n1,one\n2,two\n3,three\n"},
      {"table.tsv", "id\tname\n1\tone\n2\ttwo\n"},
      {"notes.txt", "first line\nsecond line\n"},
      {"page.html", "<html><body><p>one</p>\n<p>two</p></body></html>\n"},
      {"doc.xml", "<?xml version=\"1.0\"?><rows><row><a>1</a></row><row><a>2</a></row></rows>\n"},
  };
  if (std::string xpt = xptFile(); !xpt.empty()) cases.push_back({"data.xpt", xpt});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleRun plain = runFileReader({{"Source", dir.write(c.name, c.bytes)}, {"HasColumnNames", "true"}});
    // The packed name has two extensions, for example table.csv.gz, so the reader must be chosen
    // by what lies under the compression and not by gz alone.
    ModuleRun packed =
        runFileReader({{"Source", dir.writeGzip(c.name + ".gz", c.bytes)}, {"HasColumnNames", "true"}});
    if (plain.failure.find("not available yet") != std::string::npos) continue;  // reader not built
    EXPECT_EQ(plain.failure, "");
    EXPECT_EQ(packed.failure, "");
    // Without this the comparison below would also pass when both runs made nothing.
    EXPECT_GT(plain.records, 0);
    EXPECT_EQ(packed.records, plain.records);
  }
}

TEST(FileReaderModule, FoldersAndZipArchivesReadByTheReaderOfTheirFiles) {
  ScratchFolder dir;
  const std::string table = "id,name\n1,one\n2,two\n";
  dir.write("folder/a.csv", table);
  dir.write("folder/b.csv", table);
  ModuleRun folder = runFileReader({{"Source", dir.path("folder")}, {"HasColumnNames", "true"}});
  EXPECT_EQ(folder.failure, "");
  // Two files of two data rows give 4. The header line is taken off in both files; were it taken
  // off in the first alone, the count would be 5.
  EXPECT_EQ(folder.records, 4);

  for (const char* name : {"bundle.zip", "bundle.dat"}) {  // told a zip archive by its content
    SCOPED_TRACE(name);
    // Same two tables and the same 4 records under either name. The extension .dat says nothing of
    // an archive, so this pass depends on the content being looked at.
    ModuleRun zip = runFileReader(
        {{"Source", dir.writeZip(name, {{"a.csv", table}, {"b.csv", table}})}, {"HasColumnNames", "true"}});
    EXPECT_EQ(zip.failure, "");
    EXPECT_EQ(zip.records, 4);
  }

  // Files that need different readers, and a kind no reader knows, fail naming the place.
  dir.write("mixed/a.csv", table);
  dir.write("mixed/b.xml", "<a/>");
  // With one csv and one xml file the folder has no single reader, and no DefaultComponent is
  // given to settle it. The message has to name that parameter as the way out.
  ModuleRun mixed = runFileReader({{"Source", dir.path("mixed")}});
  EXPECT_THAT(mixed.failure, testing::HasSubstr("Cannot choose one reader for the folder"));
  EXPECT_THAT(mixed.failure, testing::HasSubstr("DefaultComponent"));
  ModuleRun unknown = runFileReader({{"Source", dir.write("data.qqq", "x\n")}});
  EXPECT_THAT(unknown.failure, testing::HasSubstr("data.qqq"));
  EXPECT_THAT(unknown.failure, testing::HasSubstr("no reader is known for the extension \".qqq\""));
  // A default reads what no extension names.
  ModuleRun chosen = runFileReader({{"Source", dir.path("data.qqq")}, {"DefaultComponent", "Text Reader"}});
  EXPECT_EQ(chosen.failure, "");
  // The file written for the failing run above is read again: its single line "x" makes one text
  // record.
  EXPECT_EQ(chosen.records, 1);
}

// The check of parameter names knows the names of the reader the file reader runs, for every kind
// of source it chooses one for: a compressed file, a zip archive of no known extension, a folder.
TEST(FileReaderModule, TheParameterCheckKnowsTheReaderTheContentChooses) {
  ScratchFolder dir;
  const std::string xml = "<?xml version=\"1.0\"?><rows><row><a>1</a></row><row><a>2</a></row></rows>\n";
  dir.write("docs/a.xml", xml);
  dir.write("docs/b.xml", xml);
  Ptr<quorl::CComponentDatabase> db =
      quorl::CComponentDatabase::open(std::string(DRAVELIN_SOURCE_DIR) + "/examples/database");
  // The same XML in four wrappings: gzip, a zip archive without a telling extension, a folder of
  // two files, and the plain file.
  const std::string sources[] = {dir.writeGzip("doc.xml.gz", xml),
                                 dir.writeZip("bundle.dat", {{"a.xml", xml}}), dir.path("docs"),
                                 dir.write("doc.xml", xml)};
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    // "XML Repeat Tag" belongs to the XML reader, so the run shows that the reader takes the name
    // that the check below is asked about.
    ModuleRun run = runFileReader({{"Source", source}, {"XML Repeat Tag", "row"}});
    EXPECT_EQ(run.failure, "");
    EXPECT_GT(run.records, 0);
    quorl::ParameterCheck known = quorl::checkParameterNames(*db, "Korvath.FileReader.1",
                                                             {{"Source", source}, {"XML Repeat Tag", "row"}});
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(known.unknown.empty()) << known.unknown.front().message();
    quorl::ParameterCheck misspelt = quorl::checkParameterNames(
        *db, "Korvath.FileReader.1", {{"Source", source}, {"XML Repeat Tags", "row"}});
    // An ASSERT, since the next line reads element 0. The extra "s" must be the one name refused;
    // Source stays known.
    ASSERT_EQ(misspelt.unknown.size(), 1u);
    EXPECT_EQ(misspelt.unknown[0].message(),
              "unknown parameter 'XML Repeat Tags'; did you mean 'XML Repeat Tag'?");
  }
}

}  // namespace
